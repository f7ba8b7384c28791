// Which callout a corner earns, from how the driver's brake, apex, exit and
// throttle compared with the corner's reference. The first rule that fires
// wins; praise is only considered for a random share of the clean corners.
// "K P H" is spelled out so that speech synthesis says the letters.

import type { FeedbackCategory, FeedbackEventClass, FeedbackUrgency, LiveCoachConfig } from "./liveCoachRecords";

export interface CornerDeltas {
  brake: number;
  apex: number;
  exit: number;
  // Signed lap fraction from the reference throttle point; null when the
  // throttle never came back in the corner.
  throttle: number | null;
  hardBrake: boolean;
  wheelspin: boolean;
}

export interface SelectedFeedback {
  message: string;
  urgency: FeedbackUrgency;
  category: FeedbackCategory;
  eventClass: FeedbackEventClass;
  delta: number;
}

interface FeedbackRule {
  fires(d: CornerDeltas, config: LiveCoachConfig): boolean;
  message(label: string, n: number, d: CornerDeltas): string;
  urgency: FeedbackUrgency;
  category: FeedbackCategory;
  eventClass: FeedbackEventClass;
  delta(d: CornerDeltas): number;
}

const brake = (d: CornerDeltas) => d.brake;
const apex = (d: CornerDeltas) => d.apex;
const exit = (d: CornerDeltas) => d.exit;

const CORRECTION_RULES: FeedbackRule[] = [
  {
    fires: (d, c) => d.hardBrake && d.brake > c.brakingThreshold,
    message: (label) => `Too hard on brakes ${label}. Progressive braking`,
    urgency: "correction", category: "braking", eventClass: "corner_entry", delta: brake,
  },
  {
    fires: (d, c) => d.brake > 1.5 * c.brakingThreshold,
    message: (label) => `Too deep into ${label}. Brake earlier`,
    urgency: "correction", category: "braking", eventClass: "corner_entry", delta: brake,
  },
  {
    fires: (d, c) => d.brake < -1.5 * c.brakingThreshold,
    message: (label) => `Release brakes sooner ${label}`,
    urgency: "correction", category: "braking", eventClass: "brake_release", delta: brake,
  },
  {
    fires: (d, c) => d.apex < -2 * c.apexThreshold,
    message: (label, n) => `Overslowed ${label} by ${n} K P H, carry more speed`,
    urgency: "correction", category: "apex", eventClass: "line_consistency", delta: apex,
  },
  {
    fires: (d) => d.wheelspin,
    message: (label) => `Wheelspin exit ${label}. Smoother throttle application`,
    urgency: "correction", category: "throttle", eventClass: "throttle_pickup", delta: exit,
  },
  {
    fires: (d, c) => d.exit < -1.5 * c.exitThreshold,
    message: (label, n) => `Poor exit ${label}, ${n} K P H down. Smoother throttle`,
    urgency: "correction", category: "throttle", eventClass: "throttle_pickup", delta: exit,
  },
  {
    fires: (d) => d.throttle !== null && d.throttle > 0.01,
    message: (label) => `Earlier throttle ${label}. You're picking it up late`,
    urgency: "correction", category: "throttle", eventClass: "throttle_pickup", delta: (d) => d.throttle ?? 0,
  },
  {
    fires: (d, c) => d.apex < -c.apexThreshold,
    message: (label, n) => `A bit slow through ${label}. Carry ${n} more`,
    urgency: "info", category: "apex", eventClass: "line_consistency", delta: apex,
  },
  {
    fires: (d, c) => d.exit < -c.exitThreshold,
    message: (label, n) => `Exit ${label} down ${n}. Tighter line`,
    urgency: "info", category: "throttle", eventClass: "throttle_pickup", delta: exit,
  },
];

const PRAISE_RULES: FeedbackRule[] = [
  {
    fires: (d, c) => d.apex > 1.5 * c.apexThreshold,
    message: (label, _, d) => `Good speed ${label}, plus ${Math.round(d.apex)}!`,
    urgency: "praise", category: "apex", eventClass: "line_consistency", delta: apex,
  },
  {
    fires: (d, c) => d.exit > c.exitThreshold,
    message: (label) => `Strong exit ${label}!`,
    urgency: "praise", category: "throttle", eventClass: "throttle_pickup", delta: exit,
  },
];

function firstFiring(rules: readonly FeedbackRule[], label: string, d: CornerDeltas, config: LiveCoachConfig): SelectedFeedback | null {
  for (const rule of rules) {
    if (!rule.fires(d, config)) continue;
    const delta = rule.delta(d);
    return { message: rule.message(label, Math.round(Math.abs(delta)), d), urgency: rule.urgency, category: rule.category, eventClass: rule.eventClass, delta };
  }
  return null;
}

// `random` gives a uniform number in [0, 1).
export function selectFeedback(label: string, deltas: CornerDeltas, config: LiveCoachConfig, random: () => number): SelectedFeedback | null {
  const correction = firstFiring(CORRECTION_RULES, label, deltas, config);
  if (correction !== null) return correction;
  if (random() > config.praiseFrequency) return null;
  return firstFiring(PRAISE_RULES, label, deltas, config);
}
