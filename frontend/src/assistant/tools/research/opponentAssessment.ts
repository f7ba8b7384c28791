// What the research on an opponent concludes: a threat level and a
// recommendation, from the member's iRacing profile, experience at the
// current track and recent form.

export interface OpponentResearch {
  driverName: string;
  iracingProfile: {
    found: boolean;
    custId?: number;
    iRating?: number;
    safetyRating?: string; // two decimals
    license?: string;
    memberSince?: string;
  };
  trackHistory: { hasData: boolean; bestLap?: string; experience?: number };
  recentForm: { hasData: boolean; avgFinish?: number; wins?: number; podiums?: number; incidents?: number };
  webInfo: { found: boolean; summary?: string | null; links?: string[] };
  threatLevel: ThreatLevel;
  recommendation: string;
}

export type ThreatLevel = "unknown" | "low" | "medium" | "high";

// More than this many records at the current track makes a driver
// experienced there, which raises the threat of a given iRating.
const EXPERIENCED_RECORDS = 10;

export function assessThreatLevel(research: OpponentResearch): ThreatLevel {
  if (!research.iracingProfile.found) return "unknown";
  const rating = research.iracingProfile.iRating ?? 0;
  const experienced = research.trackHistory.hasData && (research.trackHistory.experience ?? 0) > EXPERIENCED_RECORDS;
  if (rating >= 4000 || (experienced && rating >= 2000)) return "high";
  if (rating >= 2500 || (experienced && rating >= 1000)) return "medium";
  return "low";
}

export function buildOpponentRecommendation(research: OpponentResearch, currentTrack?: string): string {
  const profile = research.iracingProfile;
  if (!profile.found) return "No iRacing profile found. Treat as unknown - race cautiously.";
  const sentences: string[] = [];
  const rating = profile.iRating ?? 0;
  if (rating >= 4000) sentences.push("High-level driver (4000+ iRating). Expect fast, clean racing.");
  else if (rating >= 2500) sentences.push("Solid mid-field driver. Expect competitive racing.");
  else if (rating >= 1500) sentences.push("Average iRating. May make mistakes under pressure.");
  else if (rating > 0) sentences.push("Lower iRating. Be cautious - may be unpredictable.");

  const safety = Number(profile.safetyRating ?? 0);
  if (safety < 2) sentences.push("⚠️ Low safety rating - give extra room!");
  else if (safety >= 4) sentences.push("High SR - likely a clean racer.");

  if (currentTrack && research.trackHistory.hasData) {
    const experience = research.trackHistory.experience ?? 0;
    if (experience > 20) sentences.push(`Very experienced at this track (${experience}+ races).`);
    else if (experience < 5) sentences.push("Limited experience at this track - may still be learning.");
  }

  if (research.recentForm.hasData) {
    if ((research.recentForm.incidents ?? 0) > 5) sentences.push("High recent incident rate - exercise caution.");
    if ((research.recentForm.wins ?? 0) > 2) sentences.push("Hot streak - winning recently.");
  }
  return sentences.length > 0 ? sentences.join(" ") : "Standard competitor. Race normally.";
}
