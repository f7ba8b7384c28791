// A driver card: picture with licence badge, car number and name, team, and
// the statistics the block carries.

import { User } from "lucide-react";
import { useState } from "react";
import { cx } from "../lib/classNames";
import { displayTextOf, entryOf, numberOf, stringOf } from "./fieldReaders";
import type { DriverCardBlock } from "./richBlocks";
import { serverImageAddress } from "./serverImageAddress";

const licenceColours: Record<string, string> = {
  R: "bg-red-600 text-white",
  D: "bg-orange-500 text-white",
  C: "bg-yellow-500 text-black",
  B: "bg-green-600 text-white",
  A: "bg-blue-600 text-white",
  P: "bg-black text-white border border-white",
};

function LicenceBadge({ licenceClass }: { licenceClass: string }) {
  const letter = licenceClass.charAt(0).toUpperCase();
  return (
    <span
      className={cx(
        "absolute -right-1 -bottom-1 flex h-4 min-w-4 items-center justify-center rounded px-0.5 text-[9px] leading-none font-bold",
        entryOf(licenceColours, letter) ?? "bg-gray-500 text-white",
      )}
      data-licence={letter}
    >
      {letter}
    </span>
  );
}

function Picture({ block, compact }: { block: DriverCardBlock; compact: boolean }) {
  const [failed, setFailed] = useState(false);
  const image = serverImageAddress(block.avatar);
  const position = numberOf(block.position);
  return (
    <div
      className={cx(
        "flex shrink-0 items-center justify-center overflow-hidden rounded-full border border-racing-border bg-racing-bg",
        compact ? "h-8 w-8" : "h-10 w-10",
      )}
    >
      {image && !failed ? (
        <img src={image} alt="" className="h-full w-full object-cover" onError={() => setFailed(true)} />
      ) : position !== undefined && position !== 0 ? (
        <span className="font-mono text-xs font-bold text-gray-200">P{position}</span>
      ) : (
        <User className="h-4 w-4 text-gray-400" />
      )}
    </div>
  );
}

export function DriverCardBlockView({ block, compact }: { block: DriverCardBlock; compact: boolean }) {
  const carNumber = displayTextOf(block.carNumber);
  const team = stringOf(block.team);
  const iRating = numberOf(block.iRating);
  const safetyRating = displayTextOf(block.safetyRating);
  const gap = displayTextOf(block.gap);
  const licenceClass = stringOf(block.licenseClass);
  return (
    <div
      className={cx("flex items-center gap-3 rounded-lg border border-racing-border bg-racing-card/80", compact ? "p-2" : "p-3")}
      data-block="driverCard"
    >
      <div className="relative">
        <Picture block={block} compact={compact} />
        {licenceClass && <LicenceBadge licenceClass={licenceClass} />}
      </div>
      <div className="min-w-0 flex-1">
        <div className="flex items-baseline gap-1.5">
          {carNumber !== undefined && <span className="font-mono text-xs font-semibold text-racing-accent-hover">#{carNumber}</span>}
          <span className={cx("truncate font-medium text-white", compact ? "text-xs" : "text-sm")}>{displayTextOf(block.name)}</span>
        </div>
        {!compact && team && <div className="truncate text-xs text-gray-400">{team}</div>}
        {(iRating !== undefined || safetyRating !== undefined || gap !== undefined) && (
          <div className="mt-0.5 flex flex-wrap gap-x-3 text-[11px] text-gray-400">
            {iRating !== undefined && <span>iR: {iRating.toLocaleString()}</span>}
            {safetyRating !== undefined && <span>SR: {safetyRating}</span>}
            {gap !== undefined && (
              <span>
                Gap: <span className="font-mono text-yellow-400">{gap}</span>
              </span>
            )}
          </div>
        )}
      </div>
    </div>
  );
}
