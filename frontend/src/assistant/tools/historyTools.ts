// The history group: the telemetry the live data collector saved per lap
// into the activity store's lap files. Empty results are answers with
// `available` false; a failed store command reaches the model under the
// tool's prefix with the store's own text.

import { log } from "../../lib/logger";
import { getSessionTelemetryFiles, listActivitySessions, readLapTelemetry, readTelemetryAtPosition } from "../../live/activityStore";
import type { AssistantTool, ToolArguments } from "../assistantTool";
import { registerToolGroup } from "../toolGroup";
import { type ToolOutcome, succeed } from "../toolOutcome";
import { nearestSample, sampleView, thinLap } from "./history/lapSamples";
import { answeringFailures, failingAs } from "./answeringFailures";
import { roundTo } from "./shared/rounding";

// Two laps are compared at this many evenly spaced track positions.
export const COMPARISON_POINTS = 100;

async function savedLaps(args: ToolArguments): Promise<ToolOutcome> {
  let sessionId = typeof args.sessionId === "string" && args.sessionId !== "" ? args.sessionId : undefined;
  if (sessionId === undefined) {
    const [newest] = await listActivitySessions(1);
    if (!newest) return succeed({ available: false, message: "No sessions found." });
    sessionId = newest.id;
  }
  const files = await getSessionTelemetryFiles(sessionId);
  if (files.length === 0) return succeed({ sessionId, laps: [], message: "No telemetry files saved for this session." });
  return succeed({
    sessionId,
    lapCount: files.length,
    laps: files.map((file) => ({
      lap: file.lap,
      samples: file.sampleCount,
      sizeBytes: file.fileSize,
      startTime: file.startTime,
      endTime: file.endTime,
    })),
  });
}

async function lapTelemetry(args: ToolArguments): Promise<ToolOutcome> {
  const sessionId = args.sessionId as string;
  const lap = args.lap as number;
  const samples = await readLapTelemetry(sessionId, lap);
  if (samples.length === 0) return succeed({ sessionId, lap, available: false, message: `No telemetry for lap ${lap}.` });
  const kept = thinLap(samples);
  return succeed({
    sessionId,
    lap,
    totalSamples: samples.length,
    returnedSamples: kept.length,
    samples: kept.map((sample) => ({ ...sampleView(sample), sessionTime: sample.sessionTime })),
  });
}

async function lapComparison(args: ToolArguments): Promise<ToolOutcome> {
  const sessionId = args.sessionId as string;
  const lapA = args.lapA as number;
  const lapB = args.lapB as number;
  const [a, b] = await Promise.all([readLapTelemetry(sessionId, lapA), readLapTelemetry(sessionId, lapB)]);
  if (a.length === 0 || b.length === 0) {
    return succeed({
      available: false,
      message: `Missing telemetry: lap ${lapA} has ${a.length} samples, lap ${lapB} has ${b.length} samples.`,
    });
  }
  const comparison = [];
  for (let i = 0; i < COMPARISON_POINTS; i++) {
    const fraction = i / COMPARISON_POINTS;
    const sampleA = nearestSample(a, fraction);
    const sampleB = nearestSample(b, fraction);
    if (!sampleA || !sampleB) continue;
    comparison.push({
      trackPct: roundTo(fraction, 3),
      speedA: sampleA.speedKmh,
      speedB: sampleB.speedKmh,
      speedDiff: Math.round(sampleB.speedKmh - sampleA.speedKmh),
      brakeA: sampleA.brake,
      brakeB: sampleB.brake,
      throttleA: sampleA.throttle,
      throttleB: sampleB.throttle,
    });
  }
  return succeed({ sessionId, lapA, lapB, pointCount: comparison.length, comparison });
}

async function sectionTelemetry(args: ToolArguments): Promise<ToolOutcome> {
  const sessionId = args.sessionId as string;
  const lap = args.lap as number;
  const startPct = args.startPct as number;
  const endPct = args.endPct as number;
  const samples = await readTelemetryAtPosition(sessionId, lap, startPct, endPct);
  if (samples.length === 0) return succeed({ available: false, message: "No samples in that section." });
  return succeed({ sessionId, lap, section: { startPct, endPct }, sampleCount: samples.length, samples: samples.map(sampleView) });
}

export const historyTools: AssistantTool[] = [
  {
    name: "get_saved_laps",
    description:
      "List all saved telemetry laps for a session. Returns lap numbers, sample counts, and file sizes. Use this to discover which laps have telemetry data before reading them.",
    category: "historical",
    location: "local",
    parameters: {
      type: "object",
      properties: {
        sessionId: { type: "string", description: "Session ID to look up. If omitted, uses the most recent session." },
      },
    },
    execute: answeringFailures(savedLaps, failingAs("Failed to list saved laps")),
  },
  {
    name: "read_lap_telemetry",
    description:
      "Read full telemetry for a specific lap from saved data. Returns throttle, brake, speed, gear, steering, G-forces, and track position for every sample. Use for detailed lap analysis and corner-by-corner review.",
    category: "historical",
    location: "local",
    parameters: {
      type: "object",
      properties: {
        sessionId: { type: "string", description: "Session ID" },
        lap: { type: "number", description: "Lap number to read" },
      },
      required: ["sessionId", "lap"],
    },
    execute: answeringFailures(lapTelemetry, failingAs("Failed to read lap telemetry")),
  },
  {
    name: "compare_laps",
    description:
      "Compare telemetry between two laps at matching track positions. Shows speed, braking, and throttle differences. Great for finding where time is gained or lost.",
    category: "historical",
    location: "local",
    parameters: {
      type: "object",
      properties: {
        sessionId: { type: "string", description: "Session ID (both laps must be from the same session)" },
        lapA: { type: "number", description: "First lap number" },
        lapB: { type: "number", description: "Second lap number" },
      },
      required: ["sessionId", "lapA", "lapB"],
    },
    execute: answeringFailures(lapComparison, failingAs("Failed to compare laps")),
  },
  {
    name: "get_telemetry_at_section",
    description:
      "Read telemetry for a specific track section (by percentage range) on a given lap. Useful for analyzing a specific corner or straight in detail.",
    category: "historical",
    location: "local",
    parameters: {
      type: "object",
      properties: {
        sessionId: { type: "string", description: "Session ID" },
        lap: { type: "number", description: "Lap number" },
        startPct: { type: "number", description: "Start of section as track percentage (0.0-1.0)" },
        endPct: { type: "number", description: "End of section as track percentage (0.0-1.0)" },
      },
      required: ["sessionId", "lap", "startPct", "endPct"],
    },
    execute: answeringFailures(sectionTelemetry, failingAs("Failed to get section telemetry")),
  },
];

export function registerHistoryTools(): void {
  registerToolGroup(historyTools, (count) => log.ai.debug("Registered history tools", { count }));
}
