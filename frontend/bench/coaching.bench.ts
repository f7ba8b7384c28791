// How long track learning takes at the lap change, and what each poll costs
// the live corner coach, on synthetic 2 Hz laps. Each group carries its
// baseline from the same run:
// - finalizeLap on a 10,000-sample lap (the goal is under 50 ms) beside one
//   smoothing pass over the same lap's speeds, the least any analysis does;
// - processSample per poll, for growing corner counts and lap lengths, beside
//   the bare corner-zone test over the same corners, the least a poll does.
// Run: cd frontend && npm run bench
import { bench, describe } from "vitest";
import { smoothArray } from "../src/coaching/cornerDetection";
import { isInCornerZone } from "../src/coaching/cornerZone";
import { LiveCoach } from "../src/coaching/liveCoach";
import { TrackMapper } from "../src/coaching/trackMapper";
import type { LapSample } from "../src/coaching/trackRecords";
import { StintDriver, syntheticLap } from "../tests/support/syntheticLaps";

// The page logger writes to the console; here that would be the cost measured.
for (const level of ["debug", "info", "warn", "error"] as const) console[level] = () => {};

describe("finalizeLap on a 10,000-sample lap (40 corners)", () => {
  const lap = syntheticLap({ corners: 40, samplesPerCorner: 250 });
  bench("finalizeLap", () => {
    const mapper = new TrackMapper();
    mapper.startTrack("Bench", lap.trackLength);
    mapper.finalizeLap(lap.samples, true, 1);
  });
  bench("baseline: one smoothing pass over the lap's speeds", () => {
    smoothArray(lap.samples.map((sample) => sample.speedKph));
  });
});

// A coach on a learned track, and the polls of four more laps to feed it one at a time.
function coachedPolls(corners: number, samplesPerCorner: number) {
  const mapper = new TrackMapper();
  mapper.startTrack(`Bench ${corners}/${samplesPerCorner}`, 0);
  const coach = new LiveCoach({ mapper });
  coach.start(() => {});
  const polls: { sample: LapSample; lap: number }[] = [];
  let learning = true;
  const driver = new StintDriver((sample, lap, valid) => {
    if (learning) mapper.feedSample(sample, lap, valid);
    else polls.push({ sample, lap });
  });
  driver.drive([{ options: { corners, samplesPerCorner } }, { options: { corners, samplesPerCorner } }]);
  learning = false;
  driver.drive(Array.from({ length: 4 }, () => ({ options: { corners, samplesPerCorner } })));
  if (mapper.getCorners().length !== corners) throw new Error(`learned ${mapper.getCorners().length} corners of ${corners}`);
  let next = 0;
  let lapOffset = 0;
  return {
    coach,
    corners: mapper.getCorners(),
    polls,
    // The next poll, the laps counting on when the polls start over.
    poll() {
      if (next === polls.length) {
        next = 0;
        lapOffset += 4;
      }
      const { sample, lap } = polls[next++];
      return { sample, lap: lap + lapOffset };
    },
  };
}

for (const [corners, samplesPerCorner] of [
  [5, 200],
  [10, 200],
  [20, 200],
  [40, 200],
  [10, 1000],
]) {
  describe(`processSample per poll: ${corners} corners, ${corners * samplesPerCorner}-sample laps`, () => {
    const fed = coachedPolls(corners, samplesPerCorner);
    bench("processSample", () => {
      const { sample, lap } = fed.poll();
      fed.coach.processSample(sample, lap, true);
    });
    // Kept, so the zone tests are not optimised away.
    const seen = { inside: 0 };
    bench("baseline: the corner-zone test over the same corners", () => {
      const { sample } = fed.poll();
      for (const corner of fed.corners) if (isInCornerZone(sample.trackPct, corner)) seen.inside++;
    });
  });
}
