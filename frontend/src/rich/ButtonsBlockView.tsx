// A row (or column) of buttons; a click hands the button to the caller.

import { cx } from "../lib/classNames";
import { displayTextOf, entryOf, recordOf } from "./fieldReaders";
import type { ButtonsBlock, RichButton } from "./richBlocks";

const variantLooks: Record<RichButton["variant"], string> = {
  default: "border border-racing-border bg-racing-card text-gray-200 hover:border-gray-500 hover:text-white",
  primary: "bg-ai-primary text-black hover:bg-ai-primary/85",
  secondary: "border border-racing-accent/40 bg-racing-accent/20 text-blue-200 hover:bg-racing-accent/30",
  destructive: "border border-red-500/40 bg-red-500/15 text-red-300 hover:bg-red-500/25",
};

const layouts: Record<string, string> = { horizontal: "flex-row flex-wrap", vertical: "flex-col items-stretch" };

export function ButtonsBlockView({
  block,
  compact,
  onButtonClick,
}: {
  block: ButtonsBlock;
  compact: boolean;
  onButtonClick?: (button: RichButton) => void;
}) {
  const buttons = Array.isArray(block.buttons) ? block.buttons : [];
  return (
    <div className={cx("flex gap-2", entryOf(layouts, block.layout) ?? "flex-row flex-nowrap")} data-block="buttons">
      {buttons.map((element, index) => {
        const button = recordOf(element) as Partial<RichButton>;
        const label = displayTextOf(button.label);
        if (label === undefined) return null;
        return (
          <button
            key={typeof button.id === "string" ? button.id : index}
            type="button"
            onClick={() => onButtonClick?.(element)}
            className={cx(
              "rounded-md font-medium transition-colors",
              compact ? "px-2.5 py-1 text-[11px]" : "px-3 py-1.5 text-xs",
              entryOf(variantLooks, button.variant) ?? variantLooks.default,
            )}
          >
            {label}
          </button>
        );
      })}
    </div>
  );
}
