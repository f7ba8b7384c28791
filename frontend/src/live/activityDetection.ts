// What the collector detects itself from one poll against the previous one:
// pit entry and exit, a spin, new incidents, flag changes, a weather shift,
// the gaps around the player, overtakes and lost positions. Each finding is
// handed to the coaching engine at once; the activities to record come back
// in the order found, and the open session's baselines move on.

import type { CoachingEngine } from "../coaching/coachingEngine";
import type { CoachingEventContext } from "../coaching/coachingEvents";
import type { TrackMapper } from "../coaching/trackMapper";
import { type ActivityContext, buildActivityContext } from "./activityContext";
import type { CollectorEventType } from "./activityMappings";
import type { OpenSession } from "./openSession";
import type { EventSeverity } from "./sessionDatabaseRecords";
import type { LiveDriver, LiveSession, LiveStandings, LiveTelemetry } from "./simBridgeRecords";
import { playerStandingOf, standingAt } from "./standingsLookup";

// Spin: above the first speed at one poll, below the second at the next (km/h).
export const HIGH_SPEED_THRESHOLD = 100;
export const SPIN_SPEED_THRESHOLD = 30;
// A weather shift between two polls (degrees Celsius).
const AMBIENT_SHIFT = 2;
const TRACK_SHIFT = 3;

export interface DetectedActivity {
  type: CollectorEventType;
  severity: EventSeverity;
  description: string;
  context: ActivityContext;
}

export interface DetectionTargets {
  coaching: CoachingEngine;
  trackMapper: TrackMapper;
}

function incidentSeverity(increase: number): EventSeverity {
  return increase >= 4 ? "critical" : increase >= 2 ? "warning" : "info";
}

const flagActivities = new Map<string, { type: CollectorEventType; severity: EventSeverity; description: string }>([
  ["yellow", { type: "yellow_flag", severity: "warning", description: "Yellow flag" }],
  ["Yellow", { type: "yellow_flag", severity: "warning", description: "Yellow flag" }],
  ["green", { type: "green_flag", severity: "info", description: "Green flag" }],
  ["Green", { type: "green_flag", severity: "info", description: "Green flag" }],
]);

export function detectActivities(
  open: OpenSession,
  telemetry: LiveTelemetry,
  standings: LiveStandings,
  session: LiveSession,
  targets: DetectionTargets,
  now: number,
): DetectedActivity[] {
  const playerStanding = playerStandingOf(standings);
  const playerDriver = standings.drivers.find((driver) => driver.isPlayer);
  if (!playerStanding || !playerDriver) return [];
  if (telemetry.sessionTime > 0) open.lastActivitySessionTime = telemetry.sessionTime;

  const driversByCar = new Map<number, LiveDriver>();
  for (const driver of standings.drivers) driversByCar.set(driver.carIdx, driver);
  const context = buildActivityContext(telemetry, standings, session, driversByCar, now);
  const found: DetectedActivity[] = [];
  const activity = (type: CollectorEventType, severity: EventSeverity, description: string) =>
    found.push({ type, severity, description, context });
  const { coaching, trackMapper } = targets;
  const ctx: CoachingEventContext = { lap: telemetry.lap, trackPct: telemetry.trackPct, speed: telemetry.speedKph };

  // The pit box counts, not the pit road.
  if (telemetry.inPits && !open.lastPitState) {
    activity("pit_entry", "info", "Entered pit lane");
    coaching.onPitEntry(ctx);
    trackMapper.invalidateCurrentLap();
  } else if (!telemetry.inPits && open.lastPitState) {
    activity("pit_exit", "info", "Exited pit lane");
    coaching.onPitExit(ctx);
  }
  open.lastPitState = telemetry.inPits;

  if (open.lastSpeed > HIGH_SPEED_THRESHOLD && telemetry.speedKph < SPIN_SPEED_THRESHOLD) {
    activity(
      "spin",
      "warning",
      `Possible spin detected (speed dropped from ${Math.round(open.lastSpeed)} to ${Math.round(telemetry.speedKph)} km/h)`,
    );
    coaching.onSpin(ctx);
  }
  open.lastSpeed = telemetry.speedKph;

  // A falling count (a new session of the simulator) only moves the baseline.
  const incidents = playerDriver.license?.incidents ?? 0;
  if (incidents > open.lastPlayerIncidents) {
    const increase = incidents - open.lastPlayerIncidents;
    activity("incident", incidentSeverity(increase), `Incident: +${increase}x (total: ${incidents}x)`);
    coaching.onIncident(increase, incidents, playerDriver.license?.incidentsMax ?? 0, ctx);
  }
  open.lastPlayerIncidents = incidents;

  if (session.flag !== open.lastFlag) {
    const flagActivity = flagActivities.get(session.flag);
    if (flagActivity) activity(flagActivity.type, flagActivity.severity, flagActivity.description);
    coaching.onFlagChange(session.flag, ctx);
    open.lastFlag = session.flag;
  }

  const weather = session.weather;
  if (weather) {
    if (
      open.lastAmbientTemp !== null &&
      open.lastTrackTemp !== null &&
      (Math.abs(weather.ambientTemp - open.lastAmbientTemp) >= AMBIENT_SHIFT || Math.abs(weather.trackTemp - open.lastTrackTemp) >= TRACK_SHIFT)
    )
      coaching.onRainChange(weather.ambientTemp, weather.trackTemp, ctx);
    open.lastAmbientTemp = weather.ambientTemp;
    open.lastTrackTemp = weather.trackTemp;
  }

  if (!telemetry.inPits && !telemetry.onPitRoad)
    coaching.onGapChange(playerStanding.gapAhead, playerStanding.gapBehind, {
      lap: telemetry.lap,
      trackPct: telemetry.trackPct,
      speed: telemetry.speedKph,
      position: playerStanding.position,
      flag: session.flag,
    });

  detectOvertakes(open, standings, driversByCar, coaching, activity);
  return found;
}

// Positions are remembered per car; a car without a position yet keeps the
// one remembered. Only the player's own changes count, and the player's
// first position of a session is no change.
function detectOvertakes(
  open: OpenSession,
  standings: LiveStandings,
  driversByCar: ReadonlyMap<number, LiveDriver>,
  coaching: CoachingEngine,
  activity: (type: CollectorEventType, severity: EventSeverity, description: string) => void,
): void {
  const positions = open.previousPositions;
  for (const standing of standings.standings) {
    if (standing.position <= 0) continue;
    const previous = positions.get(standing.carIdx);
    if (previous !== undefined && previous > 0 && driversByCar.get(standing.carIdx)?.isPlayer) {
      if (standing.position < previous) {
        // The car that was where the player is now; the cars walked before
        // this one are remembered at their new positions already.
        const passed = standings.drivers.find(
          (driver) => positions.get(driver.carIdx) === standing.position && standings.standings.some((s) => s.carIdx === driver.carIdx),
        );
        activity(
          "overtake",
          "info",
          `Overtook P${previous} → P${standing.position}${passed ? ` (passed ${passed.name})` : ""}`,
        );
        coaching.onOvertake(passed?.name ?? "unknown", standing.position);
      } else if (standing.position > previous) {
        const holder = standingAt(standings, previous);
        const by = holder ? driversByCar.get(holder.carIdx) : undefined;
        activity("position_lost", "info", `Lost position P${previous} → P${standing.position}${by ? ` (passed by ${by.name})` : ""}`);
        coaching.onPositionLost(by?.name ?? "unknown", standing.position);
      }
    }
    positions.set(standing.carIdx, standing.position);
  }
}
