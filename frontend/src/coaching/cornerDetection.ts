// Finding the corners of one lap from where the driver brakes, where the
// speed bottoms out and where full throttle returns, and timing each corner
// of a lap. Samples are 500 ms polls, so every window below counts polls:
// ±10 samples is ±5 s and the 20-sample spacing of minima is 10 s.

import { nearestTrackPositionIndex } from "../lib/nearestTrackPosition";
import type { CornerSector, LapSample, TrackCorner } from "./trackRecords";

export const BRAKE_ON_THRESHOLD = 0.08;
export const THROTTLE_ON_THRESHOLD = 0.5;
export const FULL_THROTTLE_THRESHOLD = 0.9;
export const MIN_CORNER_SPEED_DROP_KPH = 15;
export const MIN_CORNER_GAP_PCT = 0.02;
export const SPEED_SMOOTHING_WINDOW = 5;

const BRAKE_OFF_THRESHOLD = 0.04;
const MINIMUM_WINDOW = 10;
const MINIMUM_SPACING = 20;
const MAXIMUM_APEX_SPEED_KPH = 300;
const MAXIMUM_APEX_DISTANCE_PCT = 0.15;
const EXIT_FALLBACK_SAMPLES = 20;
const THROTTLE_FALLBACK_SAMPLES = 15;
const MAXIMUM_SECTOR_SECONDS = 30;

export interface BrakingZone {
  startIdx: number;
  startPct: number;
  endIdx: number;
}

export interface SpeedMinimum {
  idx: number;
  pct: number;
  speed: number;
}

// Each value becomes the mean of its neighbourhood, as far as it exists.
export function smoothArray(values: readonly number[], window = SPEED_SMOOTHING_WINDOW): number[] {
  const half = Math.floor(window / 2);
  const smoothed = new Array<number>(values.length);
  // A running sum keeps this linear whatever the window.
  let sum = 0;
  let from = 0;
  let to = -1;
  for (let i = 0; i < values.length; i++) {
    const wantFrom = Math.max(0, i - half);
    const wantTo = Math.min(values.length - 1, i + half);
    while (to < wantTo) sum += values[++to];
    while (from < wantFrom) sum -= values[from++];
    smoothed[i] = sum / (to - from + 1);
  }
  return smoothed;
}

// A zone opens when the brake comes on straight off the throttle and closes
// when the throttle returns or the brake is released; a zone still open at
// the end of the lap is dropped.
export function findBrakingZones(samples: readonly LapSample[]): BrakingZone[] {
  const zones: BrakingZone[] = [];
  let open: { startIdx: number; startPct: number } | null = null;
  for (let i = 1; i < samples.length; i++) {
    const sample = samples[i];
    if (open === null) {
      if (sample.brake > BRAKE_ON_THRESHOLD && samples[i - 1].throttle > THROTTLE_ON_THRESHOLD)
        open = { startIdx: i, startPct: sample.trackPct };
    } else if (sample.throttle > THROTTLE_ON_THRESHOLD || sample.brake < BRAKE_OFF_THRESHOLD) {
      zones.push({ ...open, endIdx: i });
      open = null;
    }
  }
  return zones;
}

export function findSpeedMinima(smoothed: readonly number[], samples: readonly LapSample[]): SpeedMinimum[] {
  const minima: SpeedMinimum[] = [];
  for (let i = MINIMUM_WINDOW; i <= smoothed.length - MINIMUM_WINDOW - 1; i++) {
    const speed = smoothed[i];
    let lowest = true;
    for (let j = i - MINIMUM_WINDOW; j <= i + MINIMUM_WINDOW && lowest; j++) if (smoothed[j] < speed) lowest = false;
    if (!lowest || speed >= MAXIMUM_APEX_SPEED_KPH) continue;
    const previous = minima[minima.length - 1];
    if (previous === undefined || i - previous.idx > MINIMUM_SPACING) minima.push({ idx: i, pct: samples[i].trackPct, speed });
  }
  return minima;
}

function firstFrom(samples: readonly LapSample[], from: number, passes: (sample: LapSample) => boolean, fallback: number): number {
  for (let i = from; i < samples.length; i++) if (passes(samples[i])) return i;
  return Math.min(from + fallback, samples.length - 1);
}

export function findExitPoint(samples: readonly LapSample[], apexIdx: number): number {
  return firstFrom(samples, apexIdx, (sample) => sample.throttle > FULL_THROTTLE_THRESHOLD, EXIT_FALLBACK_SAMPLES);
}

export function findThrottlePoint(samples: readonly LapSample[], apexIdx: number): number {
  return firstFrom(samples, apexIdx, (sample) => sample.throttle > THROTTLE_ON_THRESHOLD, THROTTLE_FALLBACK_SAMPLES);
}

export function detectCorners(samples: readonly LapSample[]): TrackCorner[] {
  const smoothed = smoothArray(samples.map((sample) => sample.speedKph));
  const minima = findSpeedMinima(smoothed, samples);
  const corners: TrackCorner[] = [];
  for (const zone of findBrakingZones(samples)) {
    const startSpeed = smoothed[zone.startIdx];
    const apex = minima.find(
      (minimum) =>
        minimum.pct > zone.startPct &&
        minimum.pct < zone.startPct + MAXIMUM_APEX_DISTANCE_PCT &&
        minimum.speed < startSpeed - MIN_CORNER_SPEED_DROP_KPH,
    );
    if (apex === undefined) continue;
    const previous = corners[corners.length - 1];
    if (previous !== undefined && zone.startPct - previous.exitPct < MIN_CORNER_GAP_PCT) continue;
    const exitIdx = findExitPoint(samples, apex.idx);
    const throttleIdx = findThrottlePoint(samples, apex.idx);
    const start = samples[zone.startIdx];
    const apexSample = samples[apex.idx];
    const reference = startSpeed || 200;
    const miniSector = samples[exitIdx].sessionTime - start.sessionTime;
    const number = corners.length + 1;
    corners.push({
      number,
      label: `T${number}`,
      brakePoint: zone.startPct,
      entryPct: zone.startPct,
      apexPct: apex.pct,
      exitPct: samples[exitIdx].trackPct,
      refBrakeSpeed: startSpeed ?? 0,
      refApexSpeed: apex.speed,
      refExitSpeed: samples[exitIdx].speedKph,
      refBrakePressure: start.brake,
      refThrottlePoint: samples[throttleIdx].trackPct,
      refApexGear: apexSample.gear,
      direction: apexSample.steering < 0 ? "L" : "R",
      severity: Math.min(1, (reference - apex.speed) / reference),
      bestMiniSectorTime: miniSector > 0 ? miniSector : null,
    });
  }
  return corners;
}

// The sample nearest a lap fraction, the first of equals (the first of an empty lap).
const nearestSample = (samples: readonly LapSample[], pct: number): number => Math.max(0, nearestTrackPositionIndex(samples, pct));

const roundMs = (seconds: number) => Math.round(seconds * 1000) / 1000;

// One sector per corner whose exit comes after its brake point within 30 s;
// deltas against the best mini-sector of the reference corner of the same
// number, 0 where there is none.
export function computeCornerSectors(
  samples: readonly LapSample[],
  corners: readonly TrackCorner[],
  referenceCorners: readonly TrackCorner[],
): CornerSector[] {
  const sectors: CornerSector[] = [];
  for (const corner of corners) {
    const brakeIdx = nearestSample(samples, corner.brakePoint);
    const exitIdx = nearestSample(samples, corner.exitPct);
    if (exitIdx <= brakeIdx) continue;
    const time = samples[exitIdx].sessionTime - samples[brakeIdx].sessionTime;
    if (!(time > 0 && time < MAXIMUM_SECTOR_SECONDS)) continue;
    let apexSpeed = Infinity;
    for (let i = brakeIdx; i <= exitIdx; i++) apexSpeed = Math.min(apexSpeed, samples[i].speedKph);
    const best = referenceCorners.find((reference) => reference.number === corner.number)?.bestMiniSectorTime;
    sectors.push({
      corner: corner.label,
      cornerNumber: corner.number,
      time: roundMs(time),
      deltaToBest: best ? roundMs(time - best) : 0,
      apexSpeed: Math.round(apexSpeed),
      exitSpeed: Math.round(samples[exitIdx].speedKph),
      brakeSpeed: Math.round(samples[brakeIdx].speedKph),
    });
  }
  return sectors;
}
