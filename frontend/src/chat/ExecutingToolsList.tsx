// The tools of the turn being answered, as they run and finish.

import { Check, LoaderCircle, Wrench, X } from "lucide-react";
import type { ExecutingTool } from "../stores/conversationStore";
import { CollapsibleSection } from "./CollapsibleSection";
import { toolLabel } from "./toolLabels";
import { runningToolsText, usedToolsText } from "./toolCountText";

const labelLook: Record<ExecutingTool["status"], string> = {
  executing: "text-gray-300",
  error: "text-red-400",
  completed: "text-gray-500",
};

function StatusMark({ status }: { status: ExecutingTool["status"] }) {
  if (status === "executing") return <LoaderCircle className="h-3 w-3 animate-spin text-ai-secondary" />;
  if (status === "completed") return <Check className="h-3 w-3 text-green-400" />;
  return <X className="h-3 w-3 text-red-400" />;
}

export function ExecutingToolsList({ tools }: { tools: readonly ExecutingTool[] }) {
  const running = tools.filter((tool) => tool.status === "executing").length;
  const failed = tools.filter((tool) => tool.status === "error").length;
  return (
    <div data-executing-tools>
      <CollapsibleSection
        initiallyOpen
        header={
          running === 0 ? (
            <>
              <Check className="h-3.5 w-3.5 text-green-400" />
              <span>{usedToolsText(tools.length, failed)}</span>
            </>
          ) : (
            <>
              <LoaderCircle className="h-3.5 w-3.5 animate-spin text-ai-secondary" />
              <span>{runningToolsText(running)}</span>
            </>
          )
        }
      >
        <ul className="mt-1.5 space-y-1">
          {tools.map((tool) => (
            <li key={tool.id} className="flex items-center gap-1.5 text-xs">
              <StatusMark status={tool.status} />
              <Wrench className="h-3 w-3 text-gray-500" />
              <span className={labelLook[tool.status]}>{toolLabel(tool.name)}</span>
              {tool.status === "error" && typeof tool.result === "string" && tool.result !== "" && (
                <span className="truncate text-red-400">— {tool.result}</span>
              )}
            </li>
          ))}
        </ul>
      </CollapsibleSection>
    </div>
  );
}
