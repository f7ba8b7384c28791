// The page's client of the native racing statistics commands: the driver's
// and other members' iRacing statistics through the maker's server. An absent
// custId asks for the signed-in member; any other value is passed on as it is,
// so the command refuses what is not a member's id. Each call hands back the
// command's answer or its error text unchanged.

import { invoke } from "../platform/native";
import type { CareerStats, DriverSearchResult, MemberBest, MemberProfile, RecentRace } from "./racingStatisticsRecords";

export type CustId = unknown;

// An absent custId is left out of the arguments.
const member = (custId: CustId) => (custId === undefined ? {} : { custId });

export const searchDrivers = (searchTerm: string) => invoke<DriverSearchResult[]>("iracing_search_drivers", { searchTerm });
export const getMemberProfile = (custId: CustId) => invoke<MemberProfile>("iracing_get_profile", member(custId));
export const getRecentRaces = (custId: CustId) => invoke<RecentRace[]>("iracing_get_recent_races", member(custId));
export const getMemberBests = (custId: CustId) => invoke<MemberBest[]>("iracing_get_member_bests", member(custId));
export const getCareerStats = (custId: CustId) => invoke<CareerStats[]>("iracing_get_career_stats", member(custId));
