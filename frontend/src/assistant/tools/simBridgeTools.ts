// The sim-bridge group: the running simulator's telemetry, session, standings
// and fuel, read through the page's sim-bridge client. A field the simulator
// does not give stays undefined and is left out of the answer sent to the
// model; a malformed answer fails under the tool's own text.

import { log } from "../../lib/logger";
import {
  activeSimulator,
  availableSimulators,
  connectedSimulators,
  getAvailableSims,
  getExtendedTelemetry,
  getSession,
  getStandings,
  getTelemetry,
} from "../../live/simBridge";
import type { LiveStandings, LiveTelemetry } from "../../live/simBridgeRecords";
import type { AssistantTool, ToolArguments } from "../assistantTool";
import { registerToolGroup } from "../toolGroup";
import { fail, type ToolOutcome, succeed } from "../toolOutcome";
import { answeringFailures, failingAs } from "./answeringFailures";
import { assumedFuelUseNote, fuelPerLapIsAssumed, fuelPerLapOf, pitStopAdvice, refuelWithinTank, targetLapsOf } from "./live/fuelEstimate";
import { driverOf, playerStandingOf, standingAt, standingsAround } from "../../live/standingsLookup";
import { givenNonZero, percentOf, roundTo, trackPercentText } from "./shared/rounding";

const noParameters = { type: "object", properties: {} } as const;

// Said instead of a number of laps while the simulator measures no use per lap.
export const unknownFuelUseRecommendation = "Fuel use per lap is not known yet. Complete a lap for a fuel estimate.";

function basicTelemetry(t: LiveTelemetry) {
  return {
    speed: { kph: t.speedKph, mph: t.speedMph },
    rpm: t.rpm,
    gear: t.gear,
    inputs: { throttle: percentOf(t.throttle), brake: percentOf(t.brake) },
    fuel: { current: t.fuelLiters, perLap: t.fuelPerLap },
    lap: { current: t.lap, time: t.lapTime, best: t.bestLapTime, last: t.lastLapTime },
    status: { inPits: t.inPits, absActive: t.absActive, tcActive: t.tcActive },
  };
}

async function extendedTelemetry() {
  const t = await getExtendedTelemetry();
  return {
    speed: { kph: t.speedKph, mph: t.speedMph },
    rpm: t.rpm,
    rpmMax: t.rpmMax,
    gear: t.gear,
    inputs: { throttle: percentOf(t.throttle), brake: percentOf(t.brake), clutch: percentOf(t.clutch), steering: t.steering },
    fuel: { current: t.fuelLiters, capacity: t.fuelCapacity, perLap: t.fuelPerLap },
    lap: { current: t.lap, time: t.lapTime, best: t.bestLapTime, last: t.lastLapTime, deltaToBest: t.lapDeltaBest },
    position: { trackPercent: percentOf(t.trackPct), lapDistance: t.lapDist, trackLength: t.trackLength },
    status: { onPitRoad: t.onPitRoad, inPits: t.inPits, absActive: t.absActive, tcActive: t.tcActive },
    tires: t.tires,
    brakeTemps: t.brakeTemps,
    temps: { water: t.waterTemp, oil: t.oilTemp },
  };
}

function standingEntries(standings: LiveStandings, kept: LiveStandings["standings"]) {
  return kept.map((standing) => {
    const driver = driverOf(standings, standing.carIdx);
    return {
      position: standing.position,
      name: driver?.name || "Unknown",
      car: driver?.car.name || "Unknown",
      class: driver?.car.class,
      lap: standing.lap,
      lastLapTime: standing.lastLapTime,
      bestLapTime: standing.bestLapTime,
      gapToLeader: standing.gapToLeader,
      gapAhead: standing.gapAhead,
      inPits: standing.inPits,
      isPlayer: driver?.isPlayer ?? false,
    };
  });
}

async function liveStandings(args: ToolArguments): Promise<ToolOutcome> {
  const standings = await getStandings();
  let kept = standings.standings;
  if (args.aroundPlayer === true && standings.playerIdx !== null) {
    kept = standingsAround(standings, playerStandingOf(standings)?.position ?? 0);
  }
  return succeed({
    standings: standingEntries(standings, kept),
    totalDrivers: standings.drivers.length,
    playerPosition: playerStandingOf(standings)?.position,
  });
}

async function driverNearby(args: ToolArguments): Promise<ToolOutcome> {
  const standings = await getStandings();
  if (standings.playerIdx === null) return fail("Player not found in standings");
  const player = playerStandingOf(standings);
  if (!player) return fail("Player standing not found");
  const ahead = args.position === "ahead";
  const other = standingAt(standings, ahead ? player.position - 1 : player.position + 1);
  if (!other) return succeed({ found: false, message: ahead ? "You are in the lead!" : "You are in last place" });
  const driver = driverOf(standings, other.carIdx);
  return succeed({
    found: true,
    position: args.position,
    driver: { name: driver?.name || "Unknown", car: driver?.car.name || "Unknown", class: driver?.car.class },
    // Both ways the interval between the two cars: a car's gapAhead is its
    // interval to the car in front of it.
    gap: ahead ? player.gapAhead : other.gapAhead,
    lapTime: { last: other.lastLapTime, best: other.bestLapTime },
    inPits: other.inPits,
  });
}

async function simStatus() {
  try {
    const entries = await getAvailableSims();
    return {
      connected: connectedSimulators(entries),
      available: availableSimulators(entries),
      activeSimulator: activeSimulator(entries),
      isConnected: entries.some((entry) => entry.connected),
    };
  } catch {
    return { connected: [], available: [], activeSimulator: null, isConnected: false, note: "sim-bridge plugin not available" };
  }
}

// Telemetry first, then the session: a failed telemetry read asks nothing more.
async function fuelReadings() {
  const telemetry = await getTelemetry();
  const session = await getSession();
  return { telemetry, session };
}

async function fuelStrategy(args: ToolArguments): Promise<ToolOutcome> {
  const { telemetry, session } = await fuelReadings();
  const perLap = fuelPerLapOf(telemetry);
  const target = targetLapsOf(telemetry, session, args.targetLaps);
  const margin = typeof args.safetyMargin === "number" ? args.safetyMargin : 1;
  const required = (target + margin) * perLap;
  const current = telemetry.fuelLiters;
  const lapsOnFuel = perLap > 0 ? Math.floor(current / perLap) : null;
  const needsPitStop = current < required;
  const needed = Math.max(0, required - current);
  const toAdd = refuelWithinTank(needed, current, telemetry.fuelCapacity).added;
  let recommendation: string;
  if (needsPitStop) recommendation = pitStopAdvice(needed, current, telemetry.fuelCapacity, "");
  else recommendation = lapsOnFuel === null ? unknownFuelUseRecommendation : `Fuel is sufficient for ${lapsOnFuel} laps.`;
  const assumed = fuelPerLapIsAssumed(telemetry);
  return succeed({
    currentFuel: roundTo(current, 1),
    fuelPerLap: roundTo(perLap, 2),
    fuelPerLapAssumed: assumed,
    lapsRemaining: lapsOnFuel,
    targetLaps: target,
    requiredFuel: roundTo(required, 1),
    fuelToAdd: roundTo(toAdd, 1),
    needsPitStop,
    recommendation: assumed ? recommendation + assumedFuelUseNote : recommendation,
  });
}

async function fuelInfo(): Promise<ToolOutcome> {
  const { telemetry, session } = await fuelReadings();
  const perLap = fuelPerLapOf(telemetry);
  const target = targetLapsOf(telemetry, session);
  const fuel = telemetry.fuelLiters;
  const lapsOnFuel = perLap > 0 ? Math.floor(fuel / perLap) : null;
  const required = (target + 1) * perLap;
  const needsPitStop = fuel < required;
  let recommendation: string;
  if (needsPitStop) recommendation = pitStopAdvice(required - fuel, fuel, telemetry.fuelCapacity, "~");
  else recommendation = lapsOnFuel === null ? unknownFuelUseRecommendation : `Fuel is sufficient for ${lapsOnFuel} laps.`;
  const assumed = fuelPerLapIsAssumed(telemetry);
  return succeed({
    currentFuel: roundTo(fuel, 1),
    fuelCapacity: telemetry.fuelCapacity,
    fuelPerLap: perLap === 0 ? null : roundTo(perLap, 2),
    fuelPerLapAssumed: assumed,
    lapsRemaining: lapsOnFuel,
    targetLaps: target,
    needsPitStop,
    recommendation: assumed ? recommendation + assumedFuelUseNote : recommendation,
  });
}

async function lapComparison(args: ToolArguments): Promise<ToolOutcome> {
  const telemetry = await getTelemetry();
  // The leader's figures are extras: without standings they are null.
  const standings = await getStandings().catch(() => null);
  const leaderBest = (standings && standingAt(standings, 1)?.bestLapTime) ?? null;
  const best = givenNonZero(telemetry.bestLapTime) ? telemetry.bestLapTime : null;
  return succeed({
    currentLapTime: telemetry.lapTime > 0 ? telemetry.lapTime : null,
    bestLapTime: best,
    lastLapTime: givenNonZero(telemetry.lastLapTime) ? telemetry.lastLapTime : null,
    deltaToBest: telemetry.lapDeltaBest ?? null,
    leaderBestLap: leaderBest,
    gapToLeader: best !== null && givenNonZero(leaderBest) ? roundTo(best - leaderBest, 3) : null,
    trackPosition: trackPercentText(telemetry.trackPct),
    compareWith: args.compare_with ?? "best",
  });
}

export const simBridgeTools: AssistantTool[] = [
  {
    name: "get_live_telemetry",
    description:
      "Get real-time telemetry data from the connected racing simulator including speed, RPM, throttle, brake, fuel, and lap times. Use this for live driving advice.",
    category: "telemetry",
    location: "local",
    parameters: {
      type: "object",
      properties: { extended: { type: "boolean", description: "Include extended data like tire temps and brake temps" } },
    },
    execute: answeringFailures(
      async (args) => succeed(args.extended === true ? await extendedTelemetry() : basicTelemetry(await getTelemetry())),
      failingAs("Failed to get telemetry", ". Make sure simulator is running and connected."),
    ),
  },
  {
    name: "get_live_session",
    description:
      "Get current session information from the connected simulator including track name, weather, session type, and time remaining.",
    category: "telemetry",
    location: "local",
    parameters: noParameters,
    execute: answeringFailures(async () => {
      const session = await getSession();
      return succeed({
        sessionType: session.sessionType,
        track: { name: session.track.name, length: session.track.length, turns: session.track.turns },
        weather: {
          ambientTemp: session.weather.ambientTemp,
          trackTemp: session.weather.trackTemp,
          humidity: session.weather.humidity,
          windSpeed: session.weather.windSpeed,
        },
        time: { remaining: session.timeRemaining, lapsTotal: session.lapsTotal, lapsCompleted: session.lapsCompleted },
        flag: session.flag,
        carCount: session.carCount,
      });
    }, failingAs("Failed to get session info")),
  },
  {
    name: "get_live_standings",
    description:
      "Get current race standings with all drivers, their positions, gaps, and lap times. Use for race strategy and competitor analysis.",
    category: "telemetry",
    location: "local",
    parameters: {
      type: "object",
      properties: {
        aroundPlayer: { type: "boolean", description: "Only return drivers around the player's position (±3 positions)" },
      },
    },
    execute: answeringFailures(liveStandings, failingAs("Failed to get standings")),
  },
  {
    name: "get_driver_nearby",
    description: "Get information about the driver directly ahead or behind the player. Useful for overtaking advice.",
    category: "telemetry",
    location: "local",
    parameters: {
      type: "object",
      properties: { position: { type: "string", enum: ["ahead", "behind"], description: "Which driver to get" } },
      required: ["position"],
    },
    execute: answeringFailures(driverNearby, failingAs("Failed to get driver info")),
  },
  {
    name: "get_sim_status",
    description: "Check which racing simulator is connected and its status. Use this first before other telemetry tools.",
    category: "telemetry",
    location: "local",
    parameters: noParameters,
    execute: async () => succeed(await simStatus()),
  },
  {
    name: "calculate_fuel_strategy",
    description: "Calculate fuel requirements for the race based on current consumption and remaining laps/time.",
    category: "telemetry",
    location: "local",
    parameters: {
      type: "object",
      properties: {
        targetLaps: { type: "number", description: "Target number of laps to calculate for (optional, uses session info)" },
        safetyMargin: { type: "number", description: "Extra laps of fuel as safety margin (default: 1)" },
      },
    },
    execute: answeringFailures(fuelStrategy, failingAs("Failed to calculate fuel")),
  },
  {
    name: "get_fuel_info",
    description:
      "Get fuel information including current fuel level, fuel per lap, laps remaining on fuel, and recommended pit stop timing.",
    category: "telemetry",
    location: "local",
    parameters: noParameters,
    execute: answeringFailures(fuelInfo, failingAs("Failed to get fuel info", ". Make sure simulator is running.")),
  },
  {
    name: "get_lap_comparison",
    description: "Compare current lap with best lap, optimal lap, or leader's lap. Shows time deltas.",
    category: "telemetry",
    location: "local",
    parameters: {
      type: "object",
      properties: {
        compare_with: { type: "string", enum: ["best", "optimal", "leader"], description: "What to compare against" },
      },
    },
    execute: answeringFailures(lapComparison, failingAs("Failed to compare laps", ". Make sure simulator is running.")),
  },
];

export function registerSimBridgeTools(): void {
  registerToolGroup(simBridgeTools, (count) => log.ai.debug("Registered sim-bridge tools", { count }));
}
