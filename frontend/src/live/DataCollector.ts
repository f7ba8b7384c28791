// The live data collector: records what the driver does on track into both
// databases. One instance lives as long as the main window's page and starts
// once at page start, whether or not anybody is signed in. Its start opens
// the session database, makes sure the daemon runs and settles which instance
// records into the shared activity store (the detector role).

import { log } from "../lib/logger";
import { ensureDaemonRunning, isDetector, tryBecomeDetector } from "./activityStore";
import { type SessionDatabase, sessionDatabase } from "./sessionDatabase";

export interface CollectorClock {
  now(): number;
}

export class DataCollector {
  static readonly DETECTOR_ROLE_CHECK_INTERVAL_MS = 5000;

  isRunning = false;
  // Whether this instance holds the detector role, as last seen.
  isSharedStoreWriter = true;
  private lastDetectorRoleCheckAt = 0;
  private starting = false;

  constructor(
    private readonly database: SessionDatabase = sessionDatabase,
    private readonly clock: CollectorClock = Date,
  ) {}

  async start(): Promise<void> {
    if (this.isRunning || this.starting) return;
    this.starting = true;
    try {
      try {
        await this.database.initialize();
      } catch (error) {
        log.data.error("Failed to start", error);
        return;
      }
      try {
        const status = await ensureDaemonRunning();
        if (status.running) log.data.info("Activity daemon running", { pid: status.pid });
        else log.data.warn("Activity daemon not running - falling back to in-app detection");
      } catch (error) {
        log.data.warn("Could not start daemon", error);
      }
      await this.refreshDetectorRole(true);
      this.isRunning = true;
      log.data.info("Started with activity detection");
    } finally {
      this.starting = false;
    }
  }

  stop(): void {
    if (!this.isRunning) return;
    this.isRunning = false;
    log.data.info("Stopped");
  }

  // Unless forced, at most once per check interval.
  async refreshDetectorRole(force = false): Promise<void> {
    const now = this.clock.now();
    if (!force && now - this.lastDetectorRoleCheckAt < DataCollector.DETECTOR_ROLE_CHECK_INTERVAL_MS) return;
    this.lastDetectorRoleCheckAt = now;
    let role: boolean;
    try {
      role = (await isDetector()) || (await tryBecomeDetector().catch(() => false));
    } catch (error) {
      log.data.warn("Failed to refresh detector role, keeping current state", error);
      return;
    }
    if (role !== this.isSharedStoreWriter) log.data.info("Shared store detector role changed", { isSharedStoreWriter: role });
    this.isSharedStoreWriter = role;
  }
}

// The page's one collector.
export const dataCollector = new DataCollector();
