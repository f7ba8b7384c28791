// The driver's style read from the samples of the last analysed clean laps:
// how much of the lap is on full throttle, how abrupt throttle and brake
// inputs are, how much of the braking is trail braking, how much grip is
// used, and, from the live coach's recent callouts, whether corner entries or
// exits are the stronger side. Steering comes from the live data already
// scaled to −1..1.

import { liveCoach } from "./liveCoach";
import type { CornerFeedback } from "./liveCoachRecords";
import type { LapSample } from "./trackRecords";

export interface DrivingStyleStats {
  avgFullThrottlePct: number;
  throttleSmoothness: Smoothness;
  brakeSmoothness: Smoothness;
  trailBrakingPct: number;
  hardBrakingEvents: number;
  avgBrakeInitialPressure: number;
  avgPeakLatG: number;
  avgPeakLonG: number;
  combinedGNote: string;
  avgThrottleOnSpeed: number;
  entryStrength: Strength;
  exitStrength: Strength;
  tendency: string;
  recommendations: string[];
}

export type Smoothness = "smooth" | "moderate" | "aggressive";
export type Strength = "strong" | "average" | "weak";

const FULL_THROTTLE = 0.95;
const THROTTLE_JUMP = 0.3;
const BRAKE_JUMP = 0.4;
const THROTTLE_PICKUP = 0.5;
const ZONE_OPEN = 0.08;
const ZONE_CLOSE = 0.05;
const TRAIL_BRAKE = 0.15;
const TRAIL_STEERING = 0.1;
const FEEDBACK_ENTRIES = 50;

const share = (count: number, of: number) => (of === 0 ? 0 : count / of);
const average = (values: number[]) => share(values.reduce((sum, value) => sum + value, 0), values.length);

function smoothness(jumpsPerSample: number, smooth: number, moderate: number): Smoothness {
  return jumpsPerSample < smooth ? "smooth" : jumpsPerSample < moderate ? "moderate" : "aggressive";
}

const strengthOf = (score: number): Strength => (score > 2 ? "strong" : score < -2 ? "weak" : "average");

function combinedGNote(lateral: number, longitudinal: number): string {
  const g = Math.sqrt(lateral ** 2 + longitudinal ** 2);
  if (g > 2.5) return "Excellent G-force utilization — pushing hard";
  if (g > 2) return "Good G-force utilization";
  if (g < 1.2) return "Low G-force — likely leaving grip on the table";
  return "Moderate G-force utilization";
}

export function analyzeDrivingStyle(
  laps: readonly (readonly LapSample[])[],
  feedbackHistory: readonly CornerFeedback[] = liveCoach.getFeedbackHistory(),
): DrivingStyleStats {
  let samples = 0;
  let fullThrottle = 0;
  let throttleJumps = 0;
  let brakeJumps = 0;
  let hardBraking = 0;
  let zones = 0;
  let trailZones = 0;
  const pickupSpeeds: number[] = [];
  const initialPressures: number[] = [];
  const peakLat: number[] = [];
  const peakLon: number[] = [];
  for (const lap of laps) {
    let inZone = false;
    let trail = false;
    let lat = 0;
    let lon = 0;
    for (let i = 1; i < lap.length; i++) {
      const before = lap[i - 1];
      const now = lap[i];
      samples++;
      if (now.throttle > FULL_THROTTLE) fullThrottle++;
      if (Math.abs(now.throttle - before.throttle) > THROTTLE_JUMP) throttleJumps++;
      if (Math.abs(now.brake - before.brake) > BRAKE_JUMP) brakeJumps++;
      if (now.throttle > THROTTLE_PICKUP && before.throttle <= THROTTLE_PICKUP) pickupSpeeds.push(now.speedKph);
      if (now.brake > 0.8 && before.brake < 0.1) {
        hardBraking++;
        initialPressures.push(now.brake);
      } else if (now.brake > 0.1 && before.brake < 0.05) {
        initialPressures.push(now.brake);
      }
      if (!inZone && now.brake > ZONE_OPEN) {
        inZone = true;
        trail = false;
        zones++;
      } else if (inZone && now.brake < ZONE_CLOSE) {
        inZone = false;
        if (trail) trailZones++;
      }
      if (inZone && now.brake > TRAIL_BRAKE && Math.abs(now.steering) > TRAIL_STEERING) trail = true;
      lat = Math.max(lat, Math.abs(now.latG));
      lon = Math.max(lon, Math.abs(now.lonG));
    }
    peakLat.push(lat);
    peakLon.push(lon);
  }

  let entryScore = 0;
  let exitScore = 0;
  for (const entry of feedbackHistory.slice(-FEEDBACK_ENTRIES)) {
    const score = entry.urgency === "praise" ? 1 : entry.urgency === "correction" ? -1 : 0;
    if (entry.category === "braking" || entry.category === "apex") entryScore += score;
    else if (entry.category === "throttle") exitScore += score;
  }

  const avgPeakLatG = average(peakLat);
  const avgPeakLonG = average(peakLon);
  const throttleSmoothness = smoothness(share(throttleJumps, samples), 0.02, 0.05);
  const brakeSmoothness = smoothness(share(brakeJumps, samples), 0.01, 0.03);
  const trailBrakingPct = share(trailZones, zones);
  const entryStrength = strengthOf(entryScore);
  const exitStrength = strengthOf(exitScore);
  const tendency =
    entryScore > exitScore + 2
      ? "Better on entry than exit — focus on throttle application"
      : exitScore > entryScore + 2
        ? "Better on exit than entry — focus on braking points"
        : "Balanced between entry and exit";

  const advice: [boolean, string][] = [
    [hardBraking > 3, "Too many hard braking events — try progressive braking"],
    [zones > 0 && trailBrakingPct < 0.3, "Low trail braking usage — trail braking helps rotate the car and carry speed"],
    [throttleSmoothness === "aggressive", "Throttle application is too abrupt — smoother inputs help traction"],
    [brakeSmoothness === "aggressive", "Brake inputs are jerky — smoother initial application improves stability"],
    [avgPeakLatG < 1 && samples > 100, "Low lateral G — you may be underdriving the car through corners"],
    [entryStrength === "weak", "Corner entry needs work — review brake points and trail braking"],
    [exitStrength === "weak", "Corner exit needs work — focus on earlier and smoother throttle"],
  ];
  const recommendations = advice.filter(([holds]) => holds).map(([, text]) => text);

  return {
    avgFullThrottlePct: share(fullThrottle, samples),
    throttleSmoothness,
    brakeSmoothness,
    trailBrakingPct,
    hardBrakingEvents: hardBraking,
    avgBrakeInitialPressure: average(initialPressures),
    avgPeakLatG,
    avgPeakLonG,
    combinedGNote: combinedGNote(avgPeakLatG, avgPeakLonG),
    avgThrottleOnSpeed: average(pickupSpeeds),
    entryStrength,
    exitStrength,
    tendency,
    recommendations: recommendations.length > 0 ? recommendations : ["Driving style looks solid — keep refining consistency"],
  };
}
