// Draws a list of rich blocks one under the other, in list order. A block of
// a type this renderer does not know is skipped with a console warning.

import { MarkdownContent } from "../chat/MarkdownContent";
import { cx } from "../lib/classNames";
import { AlertBlockView } from "./AlertBlockView";
import { ButtonsBlockView } from "./ButtonsBlockView";
import { ChartBlockView } from "./ChartBlockView";
import { DriverCardBlockView } from "./DriverCardBlockView";
import { recordOf, stringOf } from "./fieldReaders";
import { LapTimeBlockView } from "./LapTimeBlockView";
import type { RichBlock, RichButton } from "./richBlocks";
import { TableBlockView } from "./TableBlockView";

export interface RichContentProps {
  blocks: readonly RichBlock[];
  onButtonClick?: (button: RichButton) => void;
  compact?: boolean;
  // A CSS width.
  maxWidth?: string;
}

function BlockView({ block, compact, onButtonClick }: { block: RichBlock; compact: boolean; onButtonClick?: (button: RichButton) => void }) {
  switch (block.type) {
    case "text": {
      const content = stringOf(block.content);
      return content ? (
        <MarkdownContent content={content} highlight={false} className={compact ? "leading-snug" : undefined} />
      ) : null;
    }
    case "chart":
      return <ChartBlockView block={block} compact={compact} />;
    case "lapTime":
      return <LapTimeBlockView block={block} compact={compact} />;
    case "driverCard":
      return <DriverCardBlockView block={block} compact={compact} />;
    case "alert":
      return <AlertBlockView block={block} compact={compact} />;
    case "table":
      return <TableBlockView block={block} compact={compact} />;
    case "buttons":
      return <ButtonsBlockView block={block} compact={compact} onButtonClick={onButtonClick} />;
    default:
      console.warn("Unknown rich content block type:", block);
      return null;
  }
}

export function RichContent({ blocks, onButtonClick, compact = false, maxWidth = "100%" }: RichContentProps) {
  return (
    <div className={cx("rich-content flex flex-col", compact ? "gap-1.5" : "gap-2.5")} style={{ maxWidth }}>
      {blocks.map((block, index) => {
        const id = stringOf(recordOf(block).id);
        return <BlockView key={id ? `${id}-${index}` : index} block={block} compact={compact} onButtonClick={onButtonClick} />;
      })}
    </div>
  );
}
