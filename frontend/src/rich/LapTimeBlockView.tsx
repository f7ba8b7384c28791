// A lap-time card: the lap, its time and delta, one chip per sector, and the
// reference the delta is taken against.

import { Trophy, Zap } from "lucide-react";
import { cx } from "../lib/classNames";
import { arrayOf, numberOf, stringOf } from "./fieldReaders";
import { type DeltaTone, deltaText, deltaTone, lapTimeText, referenceText } from "./lapTimeText";
import type { LapTimeBlock } from "./richBlocks";

const toneText: Record<DeltaTone, string> = { gain: "text-green-400", loss: "text-red-400", even: "text-gray-400" };
const chipTone: Record<DeltaTone, string> = {
  gain: "border-green-500/30 bg-green-500/10",
  loss: "border-red-500/30 bg-red-500/10",
  even: "border-racing-border bg-white/[0.03]",
};

export function LapTimeBlockView({ block, compact }: { block: LapTimeBlock; compact: boolean }) {
  const time = numberOf(block.time) ?? 0;
  const lapNumber = numberOf(block.lapNumber);
  const delta = numberOf(block.delta);
  const sectors = arrayOf(block.sectors) ?? [];
  const sectorDeltas = arrayOf(block.sectorDeltas) ?? [];
  const reference = stringOf(block.deltaType);
  return (
    <div className={cx("rounded-lg border border-racing-border bg-racing-card/80", compact ? "p-2" : "p-3")} data-block="lapTime">
      <div className="flex items-center gap-2">
        {lapNumber !== undefined && lapNumber !== 0 && (
          <span className={cx("font-medium text-gray-300", compact ? "text-xs" : "text-sm")}>Lap {lapNumber}</span>
        )}
        {block.isSessionBest === true ? (
          <Trophy className="h-4 w-4 text-purple-400" aria-label="Session best" />
        ) : block.isPersonalBest === true ? (
          <Zap className="h-4 w-4 text-green-400" aria-label="Personal best" />
        ) : null}
        <div className="ml-auto flex items-baseline gap-2">
          <span className={cx("font-mono font-semibold text-white tabular-nums", compact ? "text-lg" : "text-2xl")} data-lap-time>
            {lapTimeText(time)}
          </span>
          {delta !== undefined && (
            <span className={cx("font-mono text-sm tabular-nums", toneText[deltaTone(delta)])} data-delta={deltaTone(delta)}>
              {deltaText(delta)}
            </span>
          )}
        </div>
      </div>
      {sectors.length > 0 && (
        <div className="mt-2 flex gap-1.5">
          {sectors.map((sector, index) => {
            const seconds = numberOf(sector);
            const sectorDelta = numberOf(sectorDeltas[index]);
            const tone = sectorDelta === undefined ? "even" : deltaTone(sectorDelta);
            return (
              <div key={index} className={cx("flex-1 rounded-md border px-2 py-1 text-center", chipTone[tone])} data-sector={tone}>
                <div className="text-[9px] tracking-wide text-gray-500 uppercase">S{index + 1}</div>
                {seconds !== undefined && <div className="font-mono text-xs text-gray-200 tabular-nums">{seconds.toFixed(3)}</div>}
                {sectorDelta !== undefined && (
                  <div className={cx("font-mono text-[10px] tabular-nums", toneText[tone])}>{deltaText(sectorDelta)}</div>
                )}
              </div>
            );
          })}
        </div>
      )}
      {!compact && reference !== undefined && <p className="mt-2 text-xs text-gray-500">{referenceText(reference)}</p>}
    </div>
  );
}
