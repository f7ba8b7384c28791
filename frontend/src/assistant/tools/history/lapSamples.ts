// Saved telemetry samples as the model reads them: long laps thinned to a
// whole-lap view, the sample nearest a track position, and the stored units
// passed on (throttle and brake 0-255, steering -127..127, G in tenths)
// with the track position rounded to thousandths.

import { nearestTrackPositionIndex } from "../../../lib/nearestTrackPosition";
import type { TelemetrySample } from "../../../live/activityRecords";
import { roundTo } from "../shared/rounding";

// At most this many samples of one lap go to the model.
export const MAX_LAP_SAMPLES = 300;

// Every step-th sample from the first, step = n / 300 rounded up.
export function thinLap(samples: readonly TelemetrySample[]): TelemetrySample[] {
  const step = samples.length > MAX_LAP_SAMPLES ? Math.ceil(samples.length / MAX_LAP_SAMPLES) : 1;
  return samples.filter((_, index) => index % step === 0);
}

// The first of the samples closest to the fraction, in stored order.
export function nearestSample(samples: readonly TelemetrySample[], fraction: number): TelemetrySample | undefined {
  return samples[nearestTrackPositionIndex(samples, fraction)];
}

export function sampleView(sample: TelemetrySample) {
  return {
    trackPct: roundTo(sample.trackPct, 3),
    speedKmh: sample.speedKmh,
    throttle: sample.throttle,
    brake: sample.brake,
    gear: sample.gear,
    steering: sample.steering,
    latG: sample.latG,
    lonG: sample.lonG,
  };
}
