/*
 * Checks the summary of a track, which combines two sources: session rows give the session count,
 * the lap total and the most used car, while lap rows give the best and average times. The tests
 * cover the normal sums, tracks with nothing to summarise, and statements that fail.
 */
#include "session_db_fixture.hpp"

namespace kerbwise::database::testing {
namespace {

using nlohmann::json;

class TrackStatsTest : public SessionDbTest {
  protected:
    void SetUp() override { init(); }

    // Laps are numbered from 1 and get ids such as "a-1". `total_laps` is stored as given and need
    // not match the number of laps, which lets a test tell which source a total came from.
    void session_with_laps(const std::string& id, const std::string& track, const std::string& car,
                           int total_laps, std::vector<std::pair<double, bool>> laps) {
        json record = session(id, track, car);
        record["totalLaps"] = total_laps;
        create_session(record);
        int n = 0;
        for (auto [time, valid] : laps) {
            json lap = {{"id", id + "-" + std::to_string(++n)},
                        {"sessionId", id},
                        {"lapNumber", n},
                        {"lapTime", time},
                        {"valid", valid},
                        {"recordedAt", n}};
            ASSERT_EQ(answer("session_db_record_lap", {{"lap", lap}}), nullptr);
        }
    }

    json stats(const std::string& track) {
        return answer("session_db_get_track_stats", {{"trackName", track}});
    }
};

TEST_F(TrackStatsTest, SummarisesEveryTrackWhoseNameContainsTheText) {
    // For "spa", sessions a, b and c count, giving 12 + 5 + 7 = 24 laps although four lap rows
    // exist. The invalid 120.0 is ignored, so the best is 138.0 and the average (138 + 140 + 139)
    // / 3 = 139. The Porsche leads with two sessions to one.
    session_with_laps("a", "Spa-Francorchamps", "Porsche 911 GT3 R", 12,
                      {{138.0, true}, {140.0, true}, {120.0, false}});
    session_with_laps("b", "Spa-Francorchamps", "Porsche 911 GT3 R", 5, {{139.0, true}});
    session_with_laps("c", "Spa-Francorchamps 2004", "BMW M4 GT3", 7, {});
    session_with_laps("d", "Monza", "BMW M4 GT3", 3, {{107.0, true}});

    // trackName repeats the text asked for, not a stored name, since several tracks may match.
    EXPECT_EQ(*call("session_db_get_track_stats", {{"trackName", "spa"}}),
              R"({"trackName":"spa","totalSessions":3,"totalLaps":24,"bestLapTime":138.0,)"
              R"("averageLapTime":139.0,"mostUsedCar":"Porsche 911 GT3 R"})");
    // Empty text matches all the tracks, so Monza adds its 3 laps (24 + 3 = 27) and the new best
    // time.
    json all = stats("");
    EXPECT_EQ(all["totalSessions"], 4);
    EXPECT_EQ(all["totalLaps"], 27);
    EXPECT_EQ(all["bestLapTime"], 107.0);
}

TEST_F(TrackStatsTest, UnknownTrackAndTracksWithoutValidLaps) {
    EXPECT_EQ(*call("session_db_get_track_stats", {{"trackName", "Laguna Seca"}}),
              R"({"trackName":"Laguna Seca","totalSessions":0,"totalLaps":0,"bestLapTime":null,)"
              R"("averageLapTime":null,"mostUsedCar":null})");
    // An invalid lap leaves both times null, yet the session still counts for the totals and the
    // car.
    session_with_laps("a", "Imola", "Ferrari 296 GT3", 4, {{99.0, false}});
    json imola = stats("Imola");
    EXPECT_EQ(imola["totalSessions"], 1);
    EXPECT_EQ(imola["totalLaps"], 4);
    EXPECT_TRUE(imola["bestLapTime"].is_null());
    EXPECT_TRUE(imola["averageLapTime"].is_null());
    EXPECT_EQ(imola["mostUsedCar"], "Ferrari 296 GT3");
}

TEST_F(TrackStatsTest, FailingStatementsFallBackToTheirDefaults) {
    // Each total fits a signed 32-bit integer, but their sum of 4000000000 exceeds its maximum of
    // 2147483647. The total becomes 0, neither wrapped nor capped.
    session_with_laps("a", "Imola", "Ferrari 296 GT3", 2000000000, {{99.0, true}});
    session_with_laps("b", "Imola", "Ferrari 296 GT3", 2000000000, {});
    // The session count and the car survive this, so one failing statement does not spoil the
    // others.
    raw_sql("DROP TABLE laps");
    // The sum does not fit 32 bits, and the laps are gone: no error, defaults.
    EXPECT_EQ(*call("session_db_get_track_stats", {{"trackName", "Imola"}}),
              R"({"trackName":"Imola","totalSessions":2,"totalLaps":0,"bestLapTime":null,)"
              R"("averageLapTime":null,"mostUsedCar":"Ferrari 296 GT3"})");
}

} // namespace
} // namespace kerbwise::database::testing
