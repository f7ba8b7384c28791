// The Live panel's texts and tones, from the simulator's live records.

import { formatLapTime } from "../lib/formatLapTime";
import type { LiveTelemetry } from "../live/simBridgeRecords";

export const noPanelLapTime = "--:--.---";
export const noValue = "—";

export function panelLapTime(seconds: number | null): string {
  return seconds !== null && seconds > 0 ? formatLapTime(seconds) : noPanelLapTime;
}

export type Tone = "green" | "yellow" | "red" | "grey";

export function flagTone(flag: string): Tone {
  return flag === "green" || flag === "yellow" || flag === "red" ? flag : "grey";
}

// Ahead of the best lap is a gain; level with it counts as none.
export function deltaText(delta: number | null): { text: string; tone: Tone } {
  if (delta === null) return { text: noValue, tone: "grey" };
  return { text: `${delta > 0 ? "+" : ""}${delta.toFixed(3)}`, tone: delta < 0 ? "green" : "red" };
}

export function gearText(gear: number): string {
  return gear === 0 ? "N" : gear === -1 ? "R" : String(gear);
}

// Temperatures arrive as the simulator's floats (31.000000476837158).
export function temperatureText(celsius: number): string {
  return `${Number(celsius.toFixed(1))}°C`;
}

export interface FuelTexts {
  level: string;
  perLap: string;
  lapsLeft: string;
  lapsLeftLow: boolean;
  // Of the tank, 0 to 100 %.
  barPercent: number;
  barLow: boolean;
}

const LOW_LAPS = 3;
const LOW_TANK_SHARE = 0.15;

export function fuelTexts(telemetry: LiveTelemetry): FuelTexts {
  const { fuelLiters, fuelPerLap, fuelCapacity } = telemetry;
  const perLap = fuelPerLap !== null && fuelPerLap > 0 ? fuelPerLap : null;
  const lapsLeft = perLap === null ? null : Math.floor(fuelLiters / perLap);
  const share = fuelCapacity > 0 ? fuelLiters / fuelCapacity : 0;
  return {
    level: `${fuelLiters.toFixed(1)}L`,
    perLap: perLap === null ? noValue : `${perLap.toFixed(2)}L`,
    lapsLeft: lapsLeft === null ? noValue : String(lapsLeft),
    lapsLeftLow: lapsLeft !== null && lapsLeft < LOW_LAPS,
    barPercent: Math.max(0, Math.min(100, share * 100)),
    barLow: fuelCapacity > 0 && share < LOW_TANK_SHARE,
  };
}
