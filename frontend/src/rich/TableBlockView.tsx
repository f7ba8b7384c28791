// A table block: caption, header row and data rows, each cell as written
// (text or a number; anything else is left empty).

import { cx } from "../lib/classNames";
import { arrayOf, displayTextOf, stringOf } from "./fieldReaders";
import type { TableBlock } from "./richBlocks";

export function TableBlockView({ block, compact }: { block: TableBlock; compact: boolean }) {
  const headers = arrayOf(block.headers);
  const rows = arrayOf(block.rows)?.flatMap((row) => (Array.isArray(row) ? [row] : []));
  if (!headers && !rows) return null;
  const caption = stringOf(block.caption);
  const cell = compact ? "px-2 py-1" : "px-3 py-1.5";
  return (
    <div data-block="table">
      {caption && <p className="mb-1 text-xs text-gray-400">{caption}</p>}
      <div className="overflow-x-auto rounded-lg border border-racing-border">
        <table className={cx("w-full border-collapse", compact ? "text-[11px]" : "text-xs")}>
          {headers && (
            <thead className="bg-racing-bg">
              <tr>
                {headers.map((title, index) => (
                  <th key={index} className={cx(cell, "text-left font-medium whitespace-nowrap text-gray-400")}>
                    {displayTextOf(title)}
                  </th>
                ))}
              </tr>
            </thead>
          )}
          {rows && (
            <tbody>
              {rows.map((row, rowIndex) => (
                <tr key={rowIndex} className="border-t border-racing-border transition-colors hover:bg-white/[0.04]">
                  {row.map((value, cellIndex) => (
                    <td key={cellIndex} className={cx(cell, "text-gray-200")}>
                      {displayTextOf(value)}
                    </td>
                  ))}
                </tr>
              ))}
            </tbody>
          )}
        </table>
      </div>
    </div>
  );
}
