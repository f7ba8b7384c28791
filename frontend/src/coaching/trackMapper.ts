// The track mapper learns the corners of the current track from the driver's
// own clean laps and keeps the last twenty lap records, one mini-sector per
// corner, with the samples of those laps. The live data collector feeds it:
// `startTrack` when a racing session begins, `feedSample` once per 500 ms
// poll while the car is on track, `invalidateCurrentLap` at pit entry. Each
// lap is analysed once, at the lap change. Two analysed laps make the track
// learned. Learned maps are kept in memory only, so a page reload learns
// every track again.

import { log } from "../lib/logger";
import { computeCornerSectors, detectCorners } from "./cornerDetection";
import type { LapRecord, LapSample, MiniSector, TrackCorner, TrackMap } from "./trackRecords";

export const MAX_LAP_RECORDS = 20;

// Laps this short are a partial lap (joining mid-lap, a reset): dropped without a word.
const MIN_SAMPLES_TO_CONSIDER = 20;
const MIN_SAMPLES_TO_ANALYSE = 50;
const LAPS_TO_LEARN = 2;
const MERGE_APEX_DISTANCE_PCT = 0.02;

const roundMs = (seconds: number) => Math.round(seconds * 1000) / 1000;

export class TrackMapper {
  private currentMap: TrackMap | null = null;
  private currentLapSamples: LapSample[] = [];
  private lapSpines: LapSample[][] = [];
  private lapRecords: LapRecord[] = [];
  private currentLap = 0;
  private trackName = "";
  private isLapClean = true;
  private readonly persistedMaps = new Map<string, TrackMap>();

  startTrack(trackName: string, trackLength: number): void {
    this.trackName = trackName;
    this.currentLapSamples = [];
    this.lapSpines = [];
    this.lapRecords = [];
    this.currentLap = 0;
    this.isLapClean = true;
    const cached = this.persistedMaps.get(trackName);
    if (cached?.isLearned) {
      // The cached object itself, so further learning goes on in the cache.
      this.currentMap = cached;
      log.coaching.info("Track map loaded from cache", { track: trackName, corners: cached.corners.length, lapsRecorded: cached.lapsRecorded });
      return;
    }
    this.currentMap = { trackName, trackLength, corners: [], lapsRecorded: 0, bestLapTime: null, isLearned: false, updatedAt: Date.now() };
    log.coaching.info("Starting track learning", { track: trackName, length: trackLength });
  }

  feedSample(sample: LapSample, lapNumber: number, valid: boolean): void {
    if (lapNumber !== this.currentLap) {
      if (this.currentLap > 0 && this.currentLapSamples.length > MIN_SAMPLES_TO_CONSIDER)
        this.finalizeLap(this.currentLapSamples, this.isLapClean, this.currentLap);
      this.currentLap = lapNumber;
      this.currentLapSamples = [];
      this.isLapClean = true;
    }
    if (!valid) this.isLapClean = false;
    this.currentLapSamples.push(sample);
  }

  invalidateCurrentLap(): void {
    this.isLapClean = false;
  }

  getTrackMap(): TrackMap | null {
    return this.currentMap;
  }

  getCorners(): TrackCorner[] {
    return this.currentMap?.corners ?? [];
  }

  isTrackLearned(): boolean {
    return this.currentMap?.isLearned ?? false;
  }

  getLapRecords(n?: number): LapRecord[] {
    if (n !== undefined && n > 0 && n < this.lapRecords.length) return this.lapRecords.slice(-n);
    return this.lapRecords.slice();
  }

  getLastLapRecord(): LapRecord | null {
    return this.lapRecords[this.lapRecords.length - 1] ?? null;
  }

  getLapSpines(): LapSample[][] {
    return this.lapSpines.slice();
  }

  getMiniSectorBreakdown(): MiniSector[] {
    return this.getCorners().map((corner) => ({
      corner: corner.label,
      brakeSpeed: Math.round(corner.refBrakeSpeed),
      apexSpeed: Math.round(corner.refApexSpeed),
      exitSpeed: Math.round(corner.refExitSpeed),
      miniSectorTime: corner.bestMiniSectorTime,
      direction: corner.direction,
    }));
  }

  // Analyses one ended lap: a new best replaces the corner set, any other
  // clean lap only refines it.
  finalizeLap(samples: LapSample[], clean: boolean, lapNumber: number): void {
    const map = this.currentMap;
    if (map === null) return;
    if (!clean || samples.length < MIN_SAMPLES_TO_ANALYSE) {
      log.coaching.debug("Skipping lap for track learning", { clean, samples: samples.length });
      return;
    }
    const lapTime = samples[samples.length - 1].lapTime;
    if (!(lapTime > 0)) return;
    // The style analysis reads the newest laps: a race of hundreds of laps keeps as many as it has records, not all.
    this.lapSpines.push(samples);
    if (this.lapSpines.length > MAX_LAP_RECORDS) this.lapSpines = this.lapSpines.slice(-MAX_LAP_RECORDS);
    const isPersonalBest = !map.bestLapTime || lapTime < map.bestLapTime;
    const corners = detectCorners(samples);
    const cornerSectors = computeCornerSectors(samples, corners, map.corners);
    const referenceBest = isPersonalBest ? lapTime : map.bestLapTime || lapTime;
    this.lapRecords.push({ lapNumber, lapTime, deltaToBest: lapTime - referenceBest, isPersonalBest, cornerSectors, timestamp: Date.now() });
    if (this.lapRecords.length > MAX_LAP_RECORDS) this.lapRecords = this.lapRecords.slice(-MAX_LAP_RECORDS);
    if (isPersonalBest && this.lapRecords.length > 1) this.rebaseDeltas(lapTime, map.corners);
    map.lapsRecorded += 1;
    map.updatedAt = Date.now();
    if (isPersonalBest) {
      map.bestLapTime = lapTime;
      map.corners = corners;
    } else {
      this.mergeCornerData(corners);
    }
    map.isLearned = map.lapsRecorded >= LAPS_TO_LEARN;
    this.persistedMaps.set(this.trackName, map);
    log.coaching.info("Lap analysed for track learning", {
      lap: lapNumber,
      corners: corners.length,
      isBest: isPersonalBest,
      lapTime: lapTime.toFixed(3),
      totalLapsRecorded: map.lapsRecorded,
      isLearned: map.isLearned,
      cornerSectors: cornerSectors.length,
    });
  }

  // Every record measured again from the new best lap; sector deltas against
  // the corners the map had before this lap replaced them.
  private rebaseDeltas(bestLapTime: number, corners: readonly TrackCorner[]): void {
    for (const record of this.lapRecords) {
      record.deltaToBest = record.lapTime - bestLapTime;
      for (const sector of record.cornerSectors) {
        const best = corners.find((corner) => corner.number === sector.cornerNumber)?.bestMiniSectorTime;
        if (best) sector.deltaToBest = roundMs(sector.time - best);
      }
    }
  }

  // A corner of a lap that was not a best refines the map's corner at the
  // same apex when its mini-sector was faster; corners the map does not have
  // are not added.
  private mergeCornerData(corners: readonly TrackCorner[]): void {
    const mapCorners = this.getCorners();
    for (const corner of corners) {
      const match = mapCorners.find((candidate) => Math.abs(candidate.apexPct - corner.apexPct) <= MERGE_APEX_DISTANCE_PCT);
      if (match === undefined || corner.bestMiniSectorTime === null) continue;
      if (match.bestMiniSectorTime !== null && corner.bestMiniSectorTime >= match.bestMiniSectorTime) continue;
      match.bestMiniSectorTime = corner.bestMiniSectorTime;
      match.refApexSpeed = Math.max(match.refApexSpeed, corner.refApexSpeed);
      match.refExitSpeed = Math.max(match.refExitSpeed, corner.refExitSpeed);
      if (corner.brakePoint > match.brakePoint) {
        match.brakePoint = corner.brakePoint;
        match.entryPct = corner.brakePoint;
        match.refBrakeSpeed = corner.refBrakeSpeed;
      }
    }
  }
}

// The page's one track mapper.
export const trackMapper = new TrackMapper();
