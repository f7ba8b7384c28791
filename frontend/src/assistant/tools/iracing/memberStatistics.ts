// Readings of iRacing member statistics shared by the statistics and research
// tools: lap times in ten-thousandths of a second, the road licence, records
// at one track and the summary of recent races.

import { formatLapTime } from "../../../lib/formatLapTime";
import type { DriverSearchResult, License, MemberBest, MemberProfile, RecentRace } from "../../../live/racingStatisticsRecords";

export const ROAD_CATEGORY = 2;
export const OVAL_CATEGORY = 1;

// Personal-best times are stored in ten-thousandths of a second.
export const bestSeconds = (tenThousandths: number) => tenThousandths / 10_000;

export function memberLapText(tenThousandths: number | null | undefined): string {
  return typeof tenThousandths === "number" && tenThousandths > 0 ? formatLapTime(bestSeconds(tenThousandths)) : "N/A";
}

export function licenceOf(profile: MemberProfile, categoryId: number): License | undefined {
  return profile.licenses.find((licence) => licence.categoryId === categoryId);
}

const containsIgnoringCase = (text: string, part: string) => text.toLowerCase().includes(part.toLowerCase());

export function recordsAtTrack(records: readonly MemberBest[], trackName: string): MemberBest[] {
  return records.filter((record) => containsIgnoringCase(record.trackName, trackName));
}

export function recordsOfCar(records: readonly MemberBest[], carName: string): MemberBest[] {
  return records.filter((record) => containsIgnoringCase(record.carName, carName));
}

// The fastest personal best among the records; a record without a time
// (0 or absent) does not count. Null without any time.
export function fastestBest(records: readonly MemberBest[]): number | null {
  const times = records.map((record) => record.bestLapTime ?? 0).filter((time) => time > 0);
  return times.length > 0 ? Math.min(...times) : null;
}

// The member whose display name is the searched name (ignoring case), else the first found.
export function chosenMember(found: readonly DriverSearchResult[], name: string): DriverSearchResult | undefined {
  return found.find((member) => member.displayName.toLowerCase() === name.toLowerCase()) ?? found[0];
}

export interface RaceSummary {
  meanFinish: number;
  wins: number;
  podiums: number;
  meanIncidents: number;
}

export function summarizeRaces(races: readonly RecentRace[]): RaceSummary | null {
  if (races.length === 0) return null;
  const mean = (values: number[]) => values.reduce((sum, value) => sum + value, 0) / values.length;
  return {
    meanFinish: mean(races.map((race) => race.finishPosition)),
    wins: races.filter((race) => race.finishPosition === 1).length,
    podiums: races.filter((race) => race.finishPosition <= 3).length,
    meanIncidents: mean(races.map((race) => race.incidents)),
  };
}
