// An alert box by variant. Dismissing hides it for as long as the view stays;
// nothing is stored.

import { CircleCheck, CircleX, Info, type LucideIcon, TriangleAlert, X } from "lucide-react";
import { useState } from "react";
import { cx } from "../lib/classNames";
import { IconButton } from "../lib/IconButton";
import { displayTextOf, entryOf } from "./fieldReaders";
import type { AlertBlock, AlertVariant } from "./richBlocks";

const looks: Record<AlertVariant, { icon: LucideIcon; box: string; iconColour: string }> = {
  info: { icon: Info, box: "border-blue-500/30 bg-blue-500/10", iconColour: "text-blue-400" },
  success: { icon: CircleCheck, box: "border-green-500/30 bg-green-500/10", iconColour: "text-green-400" },
  warning: { icon: TriangleAlert, box: "border-yellow-500/30 bg-yellow-500/10", iconColour: "text-yellow-400" },
  error: { icon: CircleX, box: "border-red-500/30 bg-red-500/10", iconColour: "text-red-400" },
};

export function AlertBlockView({ block, compact }: { block: AlertBlock; compact: boolean }) {
  const [dismissed, setDismissed] = useState(false);
  if (dismissed) return null;
  const variant: AlertVariant = entryOf(looks, block.variant) ? block.variant : "info";
  const look = looks[variant];
  const Icon = look.icon;
  const title = displayTextOf(block.title);
  const message = displayTextOf(block.message);
  return (
    <div
      className={cx("flex items-start gap-2.5 rounded-lg border", look.box, compact ? "p-2" : "p-3")}
      role={variant === "error" || variant === "warning" ? "alert" : "status"}
      data-block="alert"
      data-variant={variant}
    >
      <Icon className={cx("mt-0.5 h-4 w-4 shrink-0", look.iconColour)} />
      <div className="min-w-0 flex-1">
        {title && <div className={cx("font-medium text-white", compact ? "text-xs" : "text-sm")}>{title}</div>}
        {message && <div className={cx("text-gray-300", compact ? "text-[11px]" : "text-xs")}>{message}</div>}
      </div>
      {block.dismissible === true && (
        <IconButton
          icon={X}
          label="Dismiss"
          onClick={() => setDismissed(true)}
          className="rounded p-0.5 text-gray-400 hover:bg-white/10 hover:text-white"
        />
      )}
    </div>
  );
}
