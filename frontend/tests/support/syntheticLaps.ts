// Synthetic laps as the live data collector samples them: one poll every
// 500 ms. A lap is a speed profile with N corners; each corner is a straight
// on full throttle up to its entry speed, a braking phase, an arc at the apex
// speed and a short throttle ramp to full throttle. The lap starts halfway
// down the first straight, so it ends on that straight's other half and the
// next lap continues where it ends. `trackPct` is the distance driven over
// the lap's length, so laps of the same corners put each corner at the same
// place.

import type { LapSample } from "../../src/coaching/trackRecords";

export const SAMPLE_SECONDS = 0.5;

export interface CornerShape {
  entrySpeed: number; // km/h on the brake point
  apexSpeed: number; // km/h through the arc
  direction: "L" | "R";
  // A stab from nothing to 0.95 on the first braking poll.
  hardBrake?: boolean;
  // Lateral load on the first full-throttle poll, high enough to read as wheelspin.
  wheelspin?: boolean;
  // Polls of the exit ramp: throttle 0.6, 0.8, then 1.0; fewer jump sooner.
  rampThrottle?: number[];
  // How much speed each braking poll takes off (15 km/h unless given).
  brakeKphPerSample?: number;
}

// What the driver did in one corner of a generated lap, in the coach's terms.
export interface DrivenCorner {
  brakeSpeed: number;
  apexSpeed: number;
  exitSpeed: number;
  throttlePct: number;
  exitPct: number;
  brakePct: number;
}

export interface SyntheticLap {
  samples: LapSample[];
  lapTime: number;
  trackLength: number;
  corners: DrivenCorner[];
}

export interface LapOptions {
  corners?: number | CornerShape[];
  // Polls from one corner's ramp to the next one's brake point are what is
  // left of this many per corner; a lap has at least 120 polls.
  samplesPerCorner?: number;
  // Added to (or taken off) the last straight: a slower or faster lap.
  extraStraightSamples?: number;
  sessionTimeAtStart?: number;
}

const BRAKE_KPH_PER_SAMPLE = 15;
const STRAIGHT_KPH_PER_SAMPLE = 8;
const RAMP_KPH_PER_SAMPLE = 5;
const ARC_SAMPLES = 6;
const BRAKE_PRESSURE = 0.7;
const DEFAULT_RAMP = [0.6, 0.8, 1.0];

export function defaultCorners(count: number): CornerShape[] {
  return Array.from({ length: count }, (_, k) => ({
    entrySpeed: 250 - 10 * (k % 3),
    apexSpeed: 80 + 15 * (k % 4),
    direction: k % 2 === 0 ? "R" : "L",
  }));
}

interface Poll {
  speedKph: number;
  brake: number;
  throttle: number;
  steering: number;
  latG: number;
  lonG: number;
  corner?: { index: number; role: "brake" | "apex" };
}

const gearOf = (speed: number) => Math.min(6, 1 + Math.floor(speed / 45));

export function syntheticLap(options: LapOptions = {}): SyntheticLap {
  const shapes = typeof options.corners === "object" ? options.corners : defaultCorners(options.corners ?? 4);
  const perCorner = Math.max(options.samplesPerCorner ?? 40, Math.ceil(120 / shapes.length));
  // Cyclic: each corner's straight starts from the previous corner's exit.
  const segments: Poll[][] = [];
  let speed = shapes[shapes.length - 1].apexSpeed + RAMP_KPH_PER_SAMPLE * DEFAULT_RAMP.length;
  shapes.forEach((shape, index) => {
    const side = shape.direction === "L" ? -1 : 1;
    const ramp = shape.rampThrottle ?? DEFAULT_RAMP;
    const rate = shape.brakeKphPerSample ?? BRAKE_KPH_PER_SAMPLE;
    const braking = Math.ceil((shape.entrySpeed - shape.apexSpeed) / rate);
    const straight = Math.max(4, perCorner - braking - ARC_SAMPLES - ramp.length);
    const polls: Poll[] = [];
    for (let i = 0; i < straight; i++) {
      speed = Math.min(shape.entrySpeed, speed + STRAIGHT_KPH_PER_SAMPLE);
      polls.push({ speedKph: speed, brake: 0, throttle: 1, steering: 0, latG: 0.1, lonG: speed < shape.entrySpeed ? 0.3 : 0 });
    }
    for (let i = 0; i < braking; i++) {
      speed = Math.max(shape.apexSpeed, shape.entrySpeed - i * rate);
      const brake = i === 0 && shape.hardBrake ? 0.95 : BRAKE_PRESSURE;
      polls.push({ speedKph: speed, brake, throttle: 0, steering: 0.15 * side, latG: 0.4 * side, lonG: -1.1, corner: i === 0 ? { index, role: "brake" } : undefined });
    }
    speed = shape.apexSpeed;
    for (let i = 0; i < ARC_SAMPLES; i++)
      polls.push({ speedKph: speed, brake: 0, throttle: 0.25, steering: 0.35 * side, latG: 1.3 * side, lonG: 0, corner: i === 2 ? { index, role: "apex" } : undefined });
    ramp.forEach((throttle, i) => {
      speed += RAMP_KPH_PER_SAMPLE;
      const last = i === ramp.length - 1;
      polls.push({ speedKph: speed, brake: 0, throttle, steering: 0.2 * side, latG: (last && shape.wheelspin ? 1.8 : 0.9) * side, lonG: 0.5 });
    });
    segments.push(polls);
  });
  // Start halfway down the first straight; its first half closes the lap.
  const head = segments[0].findIndex((poll) => poll.brake > 0);
  const split = Math.floor(head / 2);
  const tail = segments[0].slice(0, split);
  const extra = options.extraStraightSamples ?? 0;
  if (extra > 0) for (let i = 0; i < extra; i++) tail.push({ ...tail[tail.length - 1] });
  if (extra < 0) tail.splice(extra);
  const polls = [...segments[0].slice(split), ...segments.slice(1).flat(), ...tail];

  const distances: number[] = [];
  let driven = 0;
  for (const poll of polls) {
    distances.push(driven);
    driven += (poll.speedKph / 3.6) * SAMPLE_SECONDS;
  }
  const trackLength = driven;
  const start = options.sessionTimeAtStart ?? 0;
  const samples: LapSample[] = polls.map((poll, i) => ({
    trackPct: distances[i] / trackLength,
    lapDist: distances[i],
    speedKph: poll.speedKph,
    brake: poll.brake,
    throttle: poll.throttle,
    steering: poll.steering,
    gear: gearOf(poll.speedKph),
    latG: poll.latG,
    lonG: poll.lonG,
    sessionTime: start + i * SAMPLE_SECONDS,
    lapTime: i * SAMPLE_SECONDS,
    worldX: Math.cos(2 * Math.PI * (distances[i] / trackLength)) * 500,
    worldY: Math.sin(2 * Math.PI * (distances[i] / trackLength)) * 500,
  }));

  const corners: DrivenCorner[] = [];
  polls.forEach((poll, i) => {
    if (poll.corner?.role === "brake") corners[poll.corner.index] = { ...corners[poll.corner.index], brakeSpeed: poll.speedKph, brakePct: samples[i].trackPct };
    if (poll.corner?.role !== "apex") return;
    const firstFrom = (passes: (p: Poll) => boolean) => i + polls.slice(i).findIndex(passes);
    const throttle = firstFrom((p) => p.throttle > 0.5);
    const exit = firstFrom((p) => p.throttle > 0.9);
    corners[poll.corner.index] = {
      ...corners[poll.corner.index],
      apexSpeed: poll.speedKph,
      throttlePct: samples[throttle].trackPct,
      exitSpeed: samples[exit].speedKph,
      exitPct: samples[exit].trackPct,
    };
  });
  return { samples, lapTime: samples[samples.length - 1].lapTime, trackLength, corners };
}

// Feeds laps one after the other to whatever takes the collector's samples,
// and crosses the line after each batch (the first poll of the next lap), so
// that the last lap fed has ended.
export class StintDriver {
  private lapNumber = 1;
  private sessionTime = 0;
  private crossed = false;

  constructor(private readonly feed: (sample: LapSample, lapNumber: number, valid: boolean) => void) {}

  // A lap given as invalid reads invalid on its 41st poll.
  drive(laps: { options?: LapOptions; valid?: boolean }[]): SyntheticLap[] {
    const driven: SyntheticLap[] = [];
    for (const { options, valid } of laps) {
      const lap = syntheticLap({ ...options, sessionTimeAtStart: this.sessionTime });
      lap.samples.forEach((sample, i) => {
        if (i === 0 && this.crossed) return;
        this.feed(sample, this.lapNumber, valid !== false || i !== 40);
      });
      this.crossed = false;
      this.sessionTime += lap.samples.length * SAMPLE_SECONDS;
      this.lapNumber += 1;
      driven.push(lap);
    }
    this.feed(syntheticLap({ sessionTimeAtStart: this.sessionTime }).samples[0], this.lapNumber, true);
    this.crossed = true;
    return driven;
  }

  get currentLap(): number {
    return this.lapNumber;
  }
}

export interface DrivenLap {
  lapNumber: number;
  lap: SyntheticLap;
  valid?: boolean;
}

// Consecutive laps with the session clock running on from one to the next.
export function syntheticStint(laps: { options?: LapOptions; valid?: boolean }[], firstLap = 1): DrivenLap[] {
  let sessionTime = 0;
  return laps.map(({ options, valid }, i) => {
    const lap = syntheticLap({ ...options, sessionTimeAtStart: sessionTime });
    sessionTime += lap.samples.length * SAMPLE_SECONDS;
    return { lapNumber: firstLap + i, lap, valid };
  });
}
