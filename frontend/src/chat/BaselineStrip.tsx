// The Live Coaching channel's strip: where the live corner coach's baseline
// comes from, how far it has got, and how much to trust it. While the
// driver's active session is paused, the strip says that instead.

import type { BaselineReason, BaselineStatus } from "../coaching/baselineStatus";
import { cx } from "../lib/classNames";

export type BaselineTone = "error" | "good" | "building" | "idle" | "paused";

// First match: a paused session, reduced confidence, then the quality.
export function baselineStatusTag(status: BaselineStatus, sessionPaused = false): { label: string; tone: BaselineTone } {
  if (sessionPaused) return { label: "Baseline: Paused", tone: "paused" };
  if (status.confidence === "reduced") return { label: "Baseline: Reduced Confidence", tone: "error" };
  if (status.quality === "stable") return { label: "Baseline: Stable", tone: "good" };
  if (status.quality === "building") return { label: "Baseline: Building", tone: "building" };
  return { label: "Baseline: Warming Up", tone: "idle" };
}

const reasonTexts: Partial<Record<BaselineReason, string>> = {
  invalid_lap_data: "Reduced confidence: invalid lap data",
  stable_history: "Confidence: high",
  building_history: "Confidence: building",
};

export function baselineReasonText(reason: BaselineReason, sessionPaused = false): string {
  if (sessionPaused) return "Session paused";
  return reasonTexts[reason] ?? "Confidence: low";
}

const toneLooks: Record<BaselineTone, string> = {
  error: "border-racing-error/40 bg-racing-error/15 text-red-300",
  good: "border-green-500/30 bg-green-500/10 text-green-300",
  building: "border-amber-500/30 bg-amber-500/10 text-amber-300",
  idle: "border-white/10 bg-white/5 text-gray-400",
  paused: "border-slate-500/40 bg-slate-500/15 text-slate-300",
};

const tag = "rounded border px-1.5 py-0.5 text-[10px] leading-none font-medium whitespace-nowrap";

export function BaselineStrip({ status, sessionPaused = false }: { status: BaselineStatus; sessionPaused?: boolean }) {
  const statusTag = baselineStatusTag(status, sessionPaused);
  return (
    <div className="flex flex-wrap items-center gap-x-2 gap-y-1 text-[11px]" data-baseline-strip>
      <span className={cx(tag, "border-racing-accent/40 bg-racing-accent/15 text-blue-300")}>Baseline: Internal Recent Laps</span>
      <span className={cx(tag, toneLooks[statusTag.tone])}>{statusTag.label}</span>
      <span className="font-mono text-gray-400 tabular-nums">
        {status.trackedCorners} corners · {status.averageSamples.toFixed(1)} avg samples
      </span>
      <span className="text-gray-500">{baselineReasonText(status.reason, sessionPaused)}</span>
    </div>
  );
}
