// The driver's iRacing statistics as the native racing statistics commands
// answer them (camelCase). Personal-best lap times are in ten-thousandths of
// a second, 0 or absent when there is none.

export interface DriverSearchResult {
  custId: number;
  displayName: string;
  clubName: string;
  countryCode: string;
}

export interface License {
  categoryId: number; // 1 oval, 2 road
  categoryName: string;
  licenseLevel: number;
  licenseLevelName: string;
  safetyRating: number;
  iRating: number;
  color: string;
}

export interface MemberProfile {
  custId: number;
  displayName: string;
  clubName: string;
  memberSince: string;
  lastLogin: string;
  licenses: License[];
}

export interface RecentRace {
  subsessionId: number;
  seasonId: number;
  seriesName: string;
  trackName: string;
  carName: string;
  startPosition: number;
  finishPosition: number;
  incidents: number;
  lapsComplete: number;
  lapsLed: number;
  strengthOfField: number;
  iRatingChange: number;
  newIRating: number;
  sessionStartTime: string;
  winnerName: string;
}

export interface MemberBest {
  carId: number;
  carName: string;
  trackId: number;
  trackName: string;
  bestLapTime?: number;
  bestQualifyTime?: number;
  bestRaceLapTime?: number;
  eventDate: string;
}

export interface CareerStats {
  categoryId: number;
  categoryName: string;
  starts: number;
  wins: number;
  top5: number;
  poles: number;
  avgStartPosition: number;
  avgFinishPosition: number;
  laps: number;
  lapsLed: number;
  avgIncidents: number;
  winPercentage: number;
}
