// The tools a reply used, collapsed under one line.

import { Check, Wrench, X } from "lucide-react";
import { cx } from "../lib/classNames";
import type { ToolStep } from "../stores/conversationStore";
import { CollapsibleSection } from "./CollapsibleSection";
import { toolLabel } from "./toolLabels";
import { usedToolsText } from "./toolCountText";

export function ToolStepsSummary({ steps, hasText }: { steps: readonly ToolStep[]; hasText: boolean }) {
  const failed = steps.filter((step) => step.status === "error").length;
  return (
    <div className={cx(hasText && "mb-2 border-b border-white/10 pb-2")} data-tool-steps>
      <CollapsibleSection
        initiallyOpen={false}
        header={
          <>
            <Check className="h-3.5 w-3.5 text-green-400" />
            <span>{usedToolsText(steps.length, failed)}</span>
          </>
        }
      >
        <ul className="mt-1.5 space-y-1">
          {steps.map((step) => (
            <li key={step.id} className="flex items-center gap-1.5 text-xs">
              {step.status === "completed" ? <Check className="h-3 w-3 text-green-400" /> : <X className="h-3 w-3 text-red-400" />}
              <Wrench className="h-3 w-3 text-gray-500" />
              <span className={step.status === "error" ? "text-red-400" : "text-gray-400"}>{toolLabel(step.name)}</span>
              <span className="ml-auto" title={step.source === "cloud" ? "Ran on the server" : "Ran on this computer"}>
                {step.source === "cloud" ? "☁" : "💻"}
              </span>
            </li>
          ))}
        </ul>
      </CollapsibleSection>
    </div>
  );
}
