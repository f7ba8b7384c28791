// What one poll of the live data collector costs the page with a full
// field of 64 cars (the goal is under 5 ms, 1 % of the 500 ms poll period),
// on the scripted bridge, beside its baseline from the same run: the poll's
// five reads through the same bridge with nothing done with their answers,
// the least a poll does. Both include the bridge's copy of each answer, as
// the page parses the native side's JSON.
// - a steady poll: activity detection over the field, the telemetry push,
//   the coaching hooks;
// - the poll that also saves the field's 64 competitor rows (every 10 s).
// Run: cd frontend && npm run bench
import { bench, describe } from "vitest";
import { getAvailableSims, getExtras, getSession, getStandings, getTelemetry } from "../src/live/simBridge";
import { CollectorRig, type LiveState, liveState } from "../tests/support/collectorRig";
import type { Car } from "../tests/support/liveRecords";

// The page logger writes to the console; here that would be the cost measured.
for (const level of ["log", "debug", "info", "warn", "error"] as const) console[level] = () => {};
// The page's bridge lives on its window.
(globalThis as { window?: unknown }).window = globalThis;

const field: Car[] = Array.from({ length: 64 }, (_, i) => ({
  name: `Driver ${i + 1}`,
  position: i + 1,
  gapAhead: i === 0 ? null : 0.4 + (i % 7) * 0.3,
  best: 92 + i * 0.05,
  last: 92.5 + i * 0.05,
}));

// A collector with its session open, holding the detector role; each poll
// moves the player on by half a second of driving.
async function openRig(): Promise<CollectorRig> {
  const rig = new CollectorRig(globalThis as unknown as Window, liveState(field, 31));
  await rig.collector.start();
  await rig.poll();
  if (rig.collector.currentSessionId === null) throw new Error("no session opened");
  return rig;
}

function drive(live: LiveState) {
  const telemetry = live.telemetry!;
  telemetry.sessionTime += 0.5;
  telemetry.trackPct = (telemetry.trackPct + 0.0054) % 1;
  for (const standing of live.standings!.standings) standing.trackPct = (standing.trackPct + 0.0054) % 1;
}

async function readOnly(): Promise<void> {
  await getAvailableSims();
  await getSession();
  await getTelemetry();
  await getStandings();
  await getExtras();
}

describe("one collector poll, 64 cars", async () => {
  const rig = await openRig();
  bench("steady poll", async () => {
    // Competitor rows are not due in this group.
    await rig.poll(drive, 1);
  });
  bench("baseline: the poll's five reads alone", readOnly);
});

describe("one collector poll, 64 cars, saving the competitor rows", async () => {
  const rig = await openRig();
  bench("poll with the field's rows", async () => {
    await rig.poll(drive, 10_001);
  });
  bench("baseline: the poll's five reads alone", readOnly);
});
