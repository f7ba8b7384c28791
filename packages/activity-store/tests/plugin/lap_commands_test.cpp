// Laps through the plugin's commands: the page's lap objects, one row per
// lap number, and the lap statistics as the page reads them.

#include "plugin_fixture.hpp"

#include <cmath>

namespace {

using activity_store::testing::PluginTest;

// Sends laps as the page's JSON objects through activity_record_lap and reads them back with
// activity_get_laps and activity_get_lap_stats. Session "s1" is stored first, since each lap built
// here refers to it. The tests cover the JSON side of the commands: the exact text of a listing,
// keys left out compared with keys set to null, and how the statistics appear when there is
// nothing to compute them from.
class LapCommands : public PluginTest {
  protected:
    void SetUp() override {
        PluginTest::SetUp();
        start();
        store_session("s1");
    }

    // A completed lap as the page sends it: no isOutLap, no incidentCount.
    static nlohmann::json page_lap(const std::string& id, int number, double time) {
        return {{"id", id},
                {"sessionId", "s1"},
                {"lapNumber", number},
                {"lapTime", time},
                {"sector1", 30.0},
                {"isValid", true},
                {"pitted", false},
                {"completedAt", "2026-12-15T20:03:00.000Z"}};
    }
};

TEST_F(LapCommands, ThePagesLapsAreStoredOnePerLapNumber) {
    // Recorded as 3, 1, 2, so the ascending list below shows that the lap number decides the
    // order, not the time of insertion.
    for (auto [id, number, time] : {std::tuple{"l3", 3, 92.0}, {"l1", 1, 90.0}, {"l2", 2, 91.0}})
        EXPECT_EQ(ok("activity_record_lap", {{"lap", page_lap(id, number, time)}}), "null");
    // Lap 2 again under another id: one row, the first id, the new time.
    auto again = page_lap("l2b", 2, 91.0);
    // An explicit null is a value like any other: it replaces the stored 30.0, so lap 2 is listed
    // without a first sector.
    again["sector1"] = nullptr;
    ok("activity_record_lap", {{"lap", again}});
    // The full text fixes the order of the keys, the decimal in 90.0, a null for each unset value,
    // and the defaults false and 0 for the two keys the page leaves out.
    EXPECT_EQ(ok("activity_get_laps", {{"sessionId", "s1"}}),
              R"([{"id":"l1","sessionId":"s1","lapNumber":1,"lapTime":90.0,"sector1":30.0,"sector2":null,)"
              R"("sector3":null,"isValid":true,"position":null,"classPosition":null,"fuelAtStart":null,)"
              R"("tireCompound":null,"pitted":false,"isOutLap":false,"incidentCount":0,"flags":null,)"
              R"("replayFrameStart":null,"replayFrameEnd":null,"completedAt":"2026-12-15T20:03:00.000Z",)"
              R"("metadata":null},)"
              R"({"id":"l2","sessionId":"s1","lapNumber":2,"lapTime":91.0,"sector1":null,"sector2":null,)"
              R"("sector3":null,"isValid":true,"position":null,"classPosition":null,"fuelAtStart":null,)"
              R"("tireCompound":null,"pitted":false,"isOutLap":false,"incidentCount":0,"flags":null,)"
              R"("replayFrameStart":null,"replayFrameEnd":null,"completedAt":"2026-12-15T20:03:00.000Z",)"
              R"("metadata":null},)"
              R"({"id":"l3","sessionId":"s1","lapNumber":3,"lapTime":92.0,"sector1":30.0,"sector2":null,)"
              R"("sector3":null,"isValid":true,"position":null,"classPosition":null,"fuelAtStart":null,)"
              R"("tireCompound":null,"pitted":false,"isOutLap":false,"incidentCount":0,"flags":null,)"
              R"("replayFrameStart":null,"replayFrameEnd":null,"completedAt":"2026-12-15T20:03:00.000Z",)"
              R"("metadata":null}])");
    // The id of lap 2 for another lap number is the table's primary key.
    EXPECT_EQ(refused("activity_record_lap", {{"lap", page_lap("l2", 4, 93.0)}}),
              "Database error: UNIQUE constraint failed: lap_times.id");
    EXPECT_EQ(ok("activity_get_laps", {{"sessionId", "nobody"}}), "[]");
}

TEST_F(LapCommands, LeftOutFlagsDefaultButNullIsRefused) {
    // A missing key and a null are different things: isOutLap and incidentCount may be absent and
    // then take their defaults, but a null is a value of the wrong type.
    for (const char* key : {"isOutLap", "incidentCount", "isValid"}) {
        auto lap = page_lap("l1", 1, 90.0);
        lap[key] = nullptr;
        EXPECT_TRUE(refused("activity_record_lap", {{"lap", lap}})
                        .starts_with("invalid args `lap` for command `activity_record_lap`: "))
            << key;
    }
    auto fractional = page_lap("l1", 1, 90.0);
    // The JSON type counts, not the value: 3.0 is a whole number but is written as a floating
    // point one, so it is refused.
    fractional["lapNumber"] = 3.0;
    EXPECT_EQ(refused("activity_record_lap", {{"lap", fractional}}),
              "invalid args `lap` for command `activity_record_lap`: invalid type: floating point `3.0`, "
              "expected i32");
    // Refused laps leave no row behind.
    EXPECT_EQ(ok("activity_get_laps", {{"sessionId", "s1"}}), "[]");
}

TEST_F(LapCommands, StatisticsOfASessionsLaps) {
    // With no laps the two counts are 0 and the other figures are null rather than 0, so the page
    // can tell "none" from a real time.
    EXPECT_EQ(ok("activity_get_lap_stats", {{"sessionId", "s1"}}),
              R"({"sessionId":"s1","totalLaps":0,"validLaps":0,"bestLapTime":null,"bestLapNumber":null,)"
              R"("averageLapTime":null,"bestSector1":null,"bestSector2":null,"bestSector3":null,)"
              R"("theoreticalBest":null,"consistency":null})");
    for (auto [id, number, time] : {std::tuple{"l1", 1, 90.0}, {"l2", 2, 91.0}, {"l3", 3, 92.0}})
        ok("activity_record_lap", {{"lap", page_lap(id, number, time)}});
    auto stats = nlohmann::json::parse(ok("activity_get_lap_stats", {{"sessionId", "s1"}}));
    EXPECT_EQ(stats["totalLaps"], 3);
    EXPECT_EQ(stats["bestLapTime"], 90.0);
    EXPECT_EQ(stats["bestLapNumber"], 1);
    EXPECT_EQ(stats["averageLapTime"], 91.0);
    EXPECT_EQ(stats["bestSector1"], 30.0);
    // The page's laps carry only a first sector, and without a best second and third there is no
    // sum to form.
    EXPECT_EQ(stats["theoreticalBest"], nullptr);
    // The times lie 1, 0 and 1 away from their average of 91, so the result is the root of 2/3,
    // about 0.816. The root is not exact in binary, hence the tolerance.
    EXPECT_NEAR(stats["consistency"].get<double>(), std::sqrt(2.0 / 3.0), 1e-12);
}

} // namespace
