// @vitest-environment jsdom
// The racing statistics tools against the scripted statistics commands: the
// formulas and texts of each answer, the placeholder data of statistics that
// are not set up, and the opponent research with its threat assessment.
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ToolArguments } from "../../src/assistant/assistantTool";
import { assessThreatLevel, buildOpponentRecommendation, type OpponentResearch } from "../../src/assistant/tools/research/opponentAssessment";
import type { License, MemberBest, MemberProfile, RecentRace } from "../../src/live/racingStatisticsRecords";
import { type FakeAnswer, installFakeBridge } from "../support/fakeBridge";
import { toolNamed } from "../support/tools";

afterEach(() => vi.restoreAllMocks());

const ok = (value: unknown): FakeAnswer => ({ value });

async function call(name: string, args: ToolArguments, commands: Record<string, FakeAnswer | FakeAnswer[]>) {
  const bridge = installFakeBridge(window, { commands });
  vi.resetModules();
  const [{ iracingTools }, { researchTools }] = await Promise.all([
    import("../../src/assistant/tools/iracingTools"),
    import("../../src/assistant/tools/researchTools"),
  ]);
  const outcome = await toolNamed([...iracingTools, ...researchTools], name).execute(args);
  return { outcome, sent: (command: string) => bridge.calls.filter((c) => c.name === command).map((c) => c.args) };
}

const licence = (categoryId: number, iRating: number, safetyRating: number, licenseLevelName: string): License => ({
  categoryId,
  categoryName: categoryId === 2 ? "Road" : "Oval",
  licenseLevel: 18,
  licenseLevelName,
  safetyRating,
  iRating,
  color: "#0153db",
});

const profile = (custId: number, displayName: string, licenses: License[]): MemberProfile => ({
  custId,
  displayName,
  clubName: "Benelux",
  memberSince: "2019-04-02",
  lastLogin: "2024-06-01",
  licenses,
});

const race = (finishPosition: number, incidents: number, startPosition = 5): RecentRace => ({
  subsessionId: 1,
  seasonId: 2,
  seriesName: "GT3 Fanatec",
  trackName: "Spa",
  carName: "BMW M4 GT3",
  startPosition,
  finishPosition,
  incidents,
  lapsComplete: 14,
  lapsLed: 0,
  strengthOfField: 2300,
  iRatingChange: 12,
  newIRating: 2312,
  sessionStartTime: "2024-06-01T18:00:00Z",
  winnerName: "Someone",
});

const best = (trackName: string, bestLapTime: number, carName = "BMW M4 GT3"): MemberBest => ({
  carId: 1,
  carName,
  trackId: 2,
  trackName,
  bestLapTime,
  bestQualifyTime: 0,
  bestRaceLapTime: bestLapTime + 5000,
  eventDate: "2024-05-01",
});

describe("search_iracing_member and get_iracing_profile", () => {
  it("lists found members, or says none match", async () => {
    const found = [{ custId: 77, displayName: "Jordan Vale", clubName: "Benelux", countryCode: "BE" }];
    expect((await call("search_iracing_member", { searchTerm: "Jordan" }, { iracing_search_drivers: ok(found) })).outcome.data).toEqual({
      found: true,
      searchTerm: "Jordan",
      results: [{ custId: 77, name: "Jordan Vale", club: "Benelux", country: "BE" }],
      resultCount: 1,
    });
    expect((await call("search_iracing_member", { searchTerm: "Nobody" }, { iracing_search_drivers: ok([]) })).outcome.data).toEqual({
      found: false,
      message: 'No iRacing members found matching "Nobody"',
    });
  });

  it("answers the road and oval licences with two-decimal ratings; the signed-in member when no custId is given", async () => {
    const member = profile(77, "Jordan Vale", [licence(1, 1350, 2.5, "C 2.50"), licence(2, 2710, 3.456, "A 3.46")]);
    const { outcome, sent } = await call("get_iracing_profile", {}, { iracing_get_profile: ok(member) });
    expect(sent("iracing_get_profile")).toEqual([{}]);
    expect(outcome.data).toEqual({
      custId: 77,
      name: "Jordan Vale",
      club: "Benelux",
      memberSince: "2019-04-02",
      lastActive: "2024-06-01",
      road: { license: "A 3.46", iRating: 2710, safetyRating: "3.46" },
      oval: { license: "C 2.50", iRating: 1350, safetyRating: "2.50" },
      allLicenses: [
        { category: "Oval", license: "C 2.50", iRating: 1350, sr: "2.50" },
        { category: "Road", license: "A 3.46", iRating: 2710, sr: "3.46" },
      ],
    });
    const roadOnly = await call("get_iracing_profile", { custId: 5 }, { iracing_get_profile: ok(profile(5, "R", [licence(2, 900, 1.2, "D 1.20")])) });
    expect(roadOnly.sent("iracing_get_profile")).toEqual([{ custId: 5 }]);
    expect(roadOnly.outcome.data).toMatchObject({ oval: null });
  });
});

describe("get_iracing_recent_races", () => {
  it("summarises finishes 1, 2 and 6 as average 3, one win, two podiums", async () => {
    const { outcome } = await call("get_iracing_recent_races", { custId: 77 }, { iracing_get_recent_races: ok([race(1, 0, 3), race(2, 4), race(6, 5, 2)]) });
    const data = outcome.data as { custId: unknown; raceCount: number; races: Record<string, unknown>[]; summary: unknown };
    expect(data.custId).toBe(77);
    expect(data.raceCount).toBe(3);
    expect(data.races[2]).toEqual({
      series: "GT3 Fanatec", track: "Spa", car: "BMW M4 GT3", date: "2024-06-01T18:00:00Z", started: 2, finished: 6, positionsGained: -4,
      incidents: 5, laps: 14, lapsLed: 0, sof: 2300, iRatingChange: 12, newIRating: 2312,
    });
    expect(data.summary).toEqual({ avgFinish: 3, wins: 1, podiums: 2, avgIncidents: 3 });
  });

  it("keeps the first `limit` races (10 when 0); without races the averages are null", async () => {
    const many = Array.from({ length: 12 }, (_, i) => race(i + 1, 1));
    const firstTen = (await call("get_iracing_recent_races", { limit: 0 }, { iracing_get_recent_races: ok(many) })).outcome.data;
    expect(firstTen).toMatchObject({ raceCount: 10, summary: { avgFinish: 6, wins: 1, podiums: 3, avgIncidents: 1 } });
    expect(((await call("get_iracing_recent_races", { limit: 2 }, { iracing_get_recent_races: ok(many) })).outcome.data as { raceCount: number }).raceCount).toBe(2);
    expect((await call("get_iracing_recent_races", {}, { iracing_get_recent_races: ok([]) })).outcome.data).toEqual({
      custId: "self",
      raceCount: 0,
      races: [],
      summary: { avgFinish: null, wins: 0, podiums: 0, avgIncidents: null },
    });
  });
});

describe("get_iracing_track_records", () => {
  it("keeps the records of the track in any letter case, lists at most 20 and counts them all", async () => {
    const records = [
      ...Array.from({ length: 22 }, (_, i) => best(i % 2 ? "Circuit de SPA-Francorchamps" : "spa endurance", 1_384_560 + i)),
      best("Monza", 1_070_000),
    ];
    const { outcome } = await call("get_iracing_track_records", { trackName: "Spa" }, { iracing_get_member_bests: ok(records) });
    const data = outcome.data as { filter: unknown; recordCount: number; records: unknown[] };
    expect(data.filter).toEqual({ track: "Spa", car: "all" });
    expect(data.recordCount).toBe(22);
    expect(data.records).toHaveLength(20);
    expect(data.records[0]).toEqual({
      track: "spa endurance", car: "BMW M4 GT3", bestLap: "2:18.456", bestLapSeconds: 138.456, qualifyTime: null, raceTime: "2:18.956", date: "2024-05-01",
    });
  });

  it("filters by car as well, and shows a record without a time as N/A", async () => {
    const records = [best("Spa", 0, "Ferrari 296 GT3"), best("Spa", 1_390_000, "BMW M4 GT3")];
    const { outcome } = await call("get_iracing_track_records", { carName: "ferrari" }, { iracing_get_member_bests: ok(records) });
    expect(outcome.data).toMatchObject({ custId: "self", filter: { track: "all", car: "ferrari" }, recordCount: 1, records: [{ bestLap: "N/A", bestLapSeconds: 0 }] });
  });
});

describe("get_iracing_career_stats", () => {
  it("sums the categories; 40 starts and 3 wins are a 7.5 % win rate", async () => {
    const category = (categoryName: string, starts: number, wins: number) => ({
      categoryId: 2, categoryName, starts, wins, top5: 4, poles: 1, avgStartPosition: 6.04, avgFinishPosition: 5.55, laps: 300, lapsLed: 12, avgIncidents: 2.25, winPercentage: (wins / starts) * 100,
    });
    const { outcome } = await call("get_iracing_career_stats", {}, { iracing_get_career_stats: ok([category("Road", 30, 3), category("Oval", 10, 0)]) });
    expect(outcome.data).toEqual({
      custId: "self",
      totals: { starts: 40, wins: 3, top5: 8, poles: 2, laps: 600, lapsLed: 24, winPercentage: 7.5 },
      byCategory: [
        { category: "Road", starts: 30, wins: 3, top5: 4, poles: 1, avgStart: "6.0", avgFinish: "5.5", avgIncidents: "2.3", winPct: "10.0%" },
        { category: "Oval", starts: 10, wins: 0, top5: 4, poles: 1, avgStart: "6.0", avgFinish: "5.5", avgIncidents: "2.3", winPct: "0.0%" },
      ],
    });
    const none = await call("get_iracing_career_stats", { custId: 9 }, { iracing_get_career_stats: ok([]) });
    expect(none.outcome.data).toMatchObject({ custId: 9, totals: { starts: 0, winPercentage: 0 }, byCategory: [] });
  });
});

describe("the member an id names", () => {
  const member = profile(77, "Jordan Vale", []);

  it.each<[string, ToolArguments, unknown[]]>([
    ["left out: the signed-in member", {}, [{}]],
    ["a number", { custId: 123456 }, [{ custId: 123456 }]],
    ["a number written as text", { custId: "123456" }, [{ custId: 123456 }]],
    ["text that is no number goes on as it is", { custId: "Jordan Vale" }, [{ custId: "Jordan Vale" }]],
    ["a fraction goes on as it is", { custId: 1.5 }, [{ custId: 1.5 }]],
  ])("get_iracing_profile, %s", async (_, args, sent) => {
    const answered = await call("get_iracing_profile", args, { iracing_get_profile: ok(member) });
    expect(answered.sent("iracing_get_profile")).toEqual(sent);
  });

  it.each<[string, ToolArguments, unknown[]]>([
    ["the opponent's id as text is the opponent, not the driver", { driver2CustId: "123456" }, [{}, { custId: 123456 }]],
    ["both ids as text", { driver1CustId: "7", driver2CustId: " 123456 " }, [{ custId: 7 }, { custId: 123456 }]],
  ])("compare_drivers_at_track, %s", async (_, args, sent) => {
    const answered = await call("compare_drivers_at_track", { trackName: "Spa", ...args }, {
      iracing_get_member_bests: ok([]),
      iracing_get_profile: ok(member),
    });
    expect(answered.sent("iracing_get_member_bests")).toEqual(sent);
    expect(answered.sent("iracing_get_profile")).toEqual(sent);
  });
});

describe("compare_drivers_at_track", () => {
  const you = profile(1, "Sam Reyes", [licence(2, 2400, 3.1, "A 3.10")]);
  const them = profile(2, "Jordan Vale", [licence(2, 3100, 2.9, "A 2.90")]);
  const compare = (bests1: MemberBest[], bests2: MemberBest[]) =>
    call("compare_drivers_at_track", { driver2CustId: 2, trackName: "spa" }, {
      iracing_get_member_bests: [ok(bests1), ok(bests2)],
      iracing_get_profile: [ok(you), ok(them)],
    });

  it.each<[string, MemberBest[], MemberBest[], Record<string, unknown>]>([
    [
      "the opponent faster",
      [best("Spa", 1_384_560), best("Spa", 1_390_000), best("Monza", 1_000_000)],
      [best("Spa", 1_382_000)],
      {
        comparison: "Jordan Vale is 0.256s faster at this track",
        recommendation: "Jordan Vale has a faster personal best. Consider yielding in close battles to minimize incidents.",
        driver1: { name: "Sam Reyes", custId: 1, iRating: 2400, bestLap: "2:18.456", trackExperience: 2 },
        driver2: { name: "Jordan Vale", custId: 2, iRating: 3100, bestLap: "2:18.200", trackExperience: 1 },
      },
    ],
    [
      "the driver faster, a record without a time not counting",
      [best("Spa", 1_381_000), best("Spa", 0)],
      [best("Spa", 1_382_000)],
      { comparison: "Sam Reyes is 0.100s faster at this track", recommendation: "You have the faster personal best. You may be able to pull away if given clean air." },
    ],
    ["identical bests", [best("Spa", 1_382_000)], [best("Spa", 1_382_000)], { comparison: "Both drivers have identical best laps", recommendation: "Insufficient data to make a recommendation." }],
    [
      "no record of driver 1 at the track",
      [best("Monza", 1_000_000)],
      [best("Spa", 1_382_000)],
      { comparison: "No comparison available", recommendation: "Insufficient data to make a recommendation.", driver1: { bestLap: "No data", trackExperience: 0 } },
    ],
  ])("%s", async (_, bests1, bests2, expected) => {
    const { outcome, sent } = await compare(bests1, bests2);
    expect(outcome.data).toMatchObject({ track: "spa", ...expected });
    expect(sent("iracing_get_member_bests")).toEqual([{}, { custId: 2 }]);
  });

  it("fails as a whole when any of its four commands fails", async () => {
    const { outcome } = await call("compare_drivers_at_track", { driver2CustId: 2, trackName: "spa" }, {
      iracing_get_member_bests: ok([]),
      iracing_get_profile: [ok(you), { error: "iRacing API error: member not found" }],
    });
    expect(outcome).toEqual({ success: false, error: "Failed to compare drivers: iRacing API error: member not found" });
  });
});

describe("statistics that are not set up", () => {
  const notConfigured: FakeAnswer = { error: "iRacing API credentials not configured" };

  it.each<[string, ToolArguments, string, Record<string, unknown>]>([
    ["search_iracing_member", { searchTerm: "Jordan" }, "iracing_search_drivers", { found: true, results: [{ custId: 123456, name: "Jordan", club: "Unknown Club", country: "US" }], note: "iRacing API credentials not configured. Configure in Settings." }],
    ["get_iracing_profile", { custId: 42 }, "iracing_get_profile", { custId: 42, name: "Driver Name", club: "Demo Club", memberSince: "2020-01-01", road: { license: "A 4.99", iRating: 2500, safetyRating: "4.99" } }],
    ["get_iracing_recent_races", {}, "iracing_get_recent_races", { custId: "self", raceCount: 0, races: [] }],
    ["get_iracing_track_records", {}, "iracing_get_member_bests", { custId: "self", recordCount: 0, records: [] }],
    ["get_iracing_career_stats", {}, "iracing_get_career_stats", { totals: { starts: 0, wins: 0, top5: 0, poles: 0, laps: 0 }, byCategory: [] }],
    ["compare_drivers_at_track", { driver2CustId: 2, trackName: "Spa" }, "iracing_get_member_bests", { track: "Spa", comparison: "Unable to compare - iRacing API not configured" }],
  ])("%s answers placeholder data", async (name, args, command, expected) => {
    const { outcome } = await call(name, args, { [command]: notConfigured, iracing_get_profile: notConfigured });
    expect(outcome.success).toBe(true);
    expect(outcome.data).toMatchObject({ mock: true, ...expected });
  });

  it.each<[string, ToolArguments, string, string]>([
    ["search_iracing_member", { searchTerm: "J" }, "iracing_search_drivers", "Failed to search iRacing: "],
    ["get_iracing_profile", {}, "iracing_get_profile", "Failed to get profile: "],
    ["get_iracing_recent_races", {}, "iracing_get_recent_races", "Failed to get recent races: "],
    ["get_iracing_track_records", {}, "iracing_get_member_bests", "Failed to get track records: "],
    ["get_iracing_career_stats", {}, "iracing_get_career_stats", "Failed to get career stats: "],
  ])("%s: other failures carry the tool's prefix", async (name, args, command, prefix) => {
    const { outcome } = await call(name, args, { [command]: { error: "Not authenticated. Please log in to use iRacing features." } });
    expect(outcome).toEqual({ success: false, error: `${prefix}Not authenticated. Please log in to use iRacing features.` });
  });
});

describe("research_driver", () => {
  const members = [
    { custId: 5, displayName: "Jordan Valentine", clubName: "X", countryCode: "US" },
    { custId: 77, displayName: "jordan vale", clubName: "Benelux", countryCode: "BE" },
  ];

  it("combines the exact member's profile, track history, recent form and web presence", async () => {
    const { outcome, sent } = await call("research_driver", { driverName: "Jordan Vale", currentTrack: "Spa" }, {
      iracing_search_drivers: ok(members),
      iracing_get_profile: ok(profile(77, "Jordan Vale", [licence(2, 4210, 4.37, "A 4.37")])),
      iracing_get_member_bests: ok(Array.from({ length: 22 }, (_, i) => best("Spa", 1_384_560 + i))),
      iracing_get_recent_races: ok([race(1, 0), race(1, 1), race(1, 2), race(4, 1)]),
      cloud_tool_call: ok({ answer: "Streams on weekends.", results: [1, 2, 3, 4].map((n) => ({ url: `https://example.org/${n}`, source: "web" })) }),
    });
    expect(sent("iracing_get_profile")).toEqual([{ custId: 77 }]);
    expect(sent("cloud_tool_call")).toEqual([{ toolName: "web_search", args: { query: "Jordan Vale iRacing simracing", numResults: 3 } }]);
    expect(outcome).toEqual({
      success: true,
      data: {
        driverName: "Jordan Vale",
        iracingProfile: { found: true, custId: 77, iRating: 4210, safetyRating: "4.37", license: "A 4.37", memberSince: "2019-04-02" },
        trackHistory: { hasData: true, bestLap: "2:18.456", experience: 22 },
        recentForm: { hasData: true, avgFinish: 1.8, wins: 3, podiums: 3, incidents: 1 },
        webInfo: { found: true, summary: "Streams on weekends.", links: ["https://example.org/1", "https://example.org/2", "https://example.org/3"] },
        threatLevel: "high",
        recommendation:
          "High-level driver (4000+ iRating). Expect fast, clean racing. High SR - likely a clean racer. Very experienced at this track (22+ races). Hot streak - winning recently.",
      },
    });
  });

  it("goes on without what fails after the search, and makes no web search when asked not to", async () => {
    const { outcome, sent } = await call("research_driver", { driverName: "Kim", includeWeb: false }, {
      iracing_search_drivers: ok(members),
      iracing_get_profile: { error: "iRacing API error: 500" },
      iracing_get_recent_races: { error: "Failed to get recent races: timeout" },
    });
    expect(sent("cloud_tool_call")).toEqual([]);
    expect(sent("iracing_get_member_bests")).toEqual([]);
    expect(outcome.data).toMatchObject({
      iracingProfile: { found: true, custId: 5 },
      trackHistory: { hasData: false },
      recentForm: { hasData: false },
      webInfo: { found: false },
      threatLevel: "low",
      // A profile without a rating reads as 0: the low safety warning comes first.
      recommendation: "⚠️ Low safety rating - give extra room!",
    });
  });

  it.each<[string, string, unknown]>([
    [
      "statistics not configured: the record with the placeholder note",
      "iRacing API credentials not configured",
      {
        success: true,
        data: expect.objectContaining({ recommendation: "Unable to complete full research. Data may be incomplete.", mock: true, note: "iRacing API not configured. Enable in Settings.", threatLevel: "unknown" }),
      },
    ],
    ["any other failure of the search fails the tool", "Session expired. Please log in again.", { success: false, error: "Session expired. Please log in again." }],
  ])("a failed member search: %s", async (_, error, expected) => {
    const { outcome } = await call("research_driver", { driverName: "Kim" }, { iracing_search_drivers: { error } });
    expect(outcome).toEqual(expected);
  });
});

describe("threat level and recommendation", () => {
  const research = (iRating: number | undefined, safetyRating: string | undefined, experience?: number, form?: { incidents: number; wins: number }): OpponentResearch => ({
    driverName: "X",
    iracingProfile: { found: true, custId: 1, iRating, safetyRating },
    trackHistory: experience === undefined ? { hasData: false } : { hasData: true, bestLap: "2:18.000", experience },
    recentForm: form ? { hasData: true, avgFinish: 5, podiums: 0, ...form } : { hasData: false },
    webInfo: { found: false },
    threatLevel: "unknown",
    recommendation: "",
  });

  it.each<[string, OpponentResearch, string, string]>([
    ["4000 and more", research(4000, "3.00"), "high", "High-level driver (4000+ iRating). Expect fast, clean racing."],
    ["2500 and more", research(2500, "4.00"), "medium", "Solid mid-field driver. Expect competitive racing. High SR - likely a clean racer."],
    ["1500 and more", research(1999, "2.50"), "low", "Average iRating. May make mistakes under pressure."],
    ["below 1500", research(900, "1.99"), "low", "Lower iRating. Be cautious - may be unpredictable. ⚠️ Low safety rating - give extra room!"],
    ["experienced at the track: 2000 is high", research(2000, "2.50", 11), "high", "Average iRating. May make mistakes under pressure."],
    ["experienced at the track: 1000 is medium", research(1000, "2.50", 11), "medium", "Lower iRating. Be cautious - may be unpredictable."],
    ["ten records are not yet experience", research(2000, "2.50", 10), "low", "Average iRating. May make mistakes under pressure."],
    ["new to the track, on a bad run", research(1600, "3.00", 4, { incidents: 5.5, wins: 0 }), "low", "Average iRating. May make mistakes under pressure. Limited experience at this track - may still be learning. High recent incident rate - exercise caution."],
    ["nothing to say", research(0, "3.00"), "low", "Standard competitor. Race normally."],
  ])("%s", (_, r, level, text) => {
    expect(assessThreatLevel(r)).toBe(level);
    expect(buildOpponentRecommendation(r, "Spa")).toBe(text);
  });

  it("without a profile: unknown, and a cautious word", () => {
    const unknown = { ...research(3000, "4.00"), iracingProfile: { found: false } };
    expect(assessThreatLevel(unknown)).toBe("unknown");
    expect(buildOpponentRecommendation(unknown)).toBe("No iRacing profile found. Treat as unknown - race cautiously.");
  });
});
