/*
 * Records laps and telemetry through the command layer and reads them back, laps mainly through
 * the best-laps command. Three sessions pair two tracks with three cars so that track and car
 * filters can be told apart, since a lap names just its session and is matched through that
 * session's track and car. Where best laps would not show a row, the tests read the table with the
 * query command instead.
 */
#include "session_db_fixture.hpp"

namespace kerbwise::database::testing {
namespace {

using nlohmann::json;

class LapCommandsTest : public SessionDbTest {
  protected:
    void SetUp() override {
        init();
        create_session(session("spa-gt3", "Spa-Francorchamps", "Porsche 911 GT3 R"));
        create_session(session("spa-lmp", "Spa-Francorchamps", "Dallara P217"));
        create_session(session("monza-gt3", "Monza", "BMW M4 GT3"));
    }

    // The lap number and recordedAt are the same for each lap, so the time and the valid flag
    // decide what the best-laps tests see.
    void record(const std::string& id, const std::string& session_id, double time, bool valid = true) {
        json lap = {{"id", id},        {"sessionId", session_id}, {"lapNumber", 1},
                    {"lapTime", time}, {"valid", valid},          {"recordedAt", 1000}};
        ASSERT_EQ(answer("session_db_record_lap", {{"lap", lap}}), nullptr);
    }

    std::vector<std::string> best(const json& args) {
        std::vector<std::string> out;
        for (const auto& lap : answer("session_db_get_best_laps", args)) {
            // Checked here so that calls through best() also prove that no invalid lap slipped in.
            EXPECT_EQ(lap["valid"], true);
            out.push_back(lap["id"]);
        }
        return out;
    }
};

TEST_F(LapCommandsTest, BestLapsAreTheFastestValidOnesOfTheMatchingSessions) {
    record("spa1", "spa-gt3", 138.2);
    record("spa2", "spa-gt3", 137.9);
    record("spa-slow", "spa-gt3", 141.0);
    record("spa-cut", "spa-gt3", 120.0, false);
    record("lmp1", "spa-lmp", 125.5);
    record("monza1", "monza-gt3", 107.3);

    struct Case {
        json args;
        std::vector<std::string> ids;
    };
    // Filters match part of a name whatever its case, and a null or empty carName means no car
    // filter. spa-cut at 120.0 would lead the Spa lists if its valid flag were ignored. In the GT3
    // case limit 3 drops spa-slow, the fourth of four.
    const std::vector<Case> cases = {
        {{{"trackName", ""}, {"limit", 10}}, {"monza1", "lmp1", "spa2", "spa1", "spa-slow"}},
        {{{"trackName", "spa"}, {"limit", 10}}, {"lmp1", "spa2", "spa1", "spa-slow"}},
        {{{"trackName", "spa"}, {"carName", nullptr}, {"limit", 10}}, {"lmp1", "spa2", "spa1", "spa-slow"}},
        {{{"trackName", "spa"}, {"carName", ""}, {"limit", 10}}, {"lmp1", "spa2", "spa1", "spa-slow"}},
        {{{"trackName", "Spa"}, {"carName", "gt3"}, {"limit", 10}}, {"spa2", "spa1", "spa-slow"}},
        {{{"trackName", ""}, {"carName", "GT3"}, {"limit", 3}}, {"monza1", "spa2", "spa1"}},
        {{{"trackName", "Spa"}, {"limit", 0}}, {}},
        {{{"trackName", "Laguna"}, {"limit", 10}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        EXPECT_EQ(best(c.args), c.ids);
    }
}

TEST_F(LapCommandsTest, InvalidLapIsStoredAsZero) {
    record("cut", "spa-gt3", 120.0, false);
    // Best laps hides invalid laps, so the stored 0 is read from the table itself.
    EXPECT_EQ(answer("session_db_query", {{"sql", "SELECT valid FROM laps"}})["rows"], json::parse("[[0]]"));
}

TEST_F(LapCommandsTest, DuplicateLapIdFailsAndKeepsTheFirst) {
    record("l1", "spa-gt3", 138.2);
    // At 99.0 the second lap is faster, so it would come first if it had been stored beside or
    // over the first.
    json again = {{"id", "l1"},      {"sessionId", "spa-gt3"}, {"lapNumber", 2},
                  {"lapTime", 99.0}, {"valid", true},          {"recordedAt", 2000}};
    EXPECT_EQ(error("session_db_record_lap", {{"lap", again}}), "UNIQUE constraint failed: laps.id");
    EXPECT_EQ(best({{"trackName", ""}, {"limit", 5}}), (std::vector<std::string>{"l1"}));
    EXPECT_EQ(answer("session_db_get_best_laps", {{"trackName", ""}, {"limit", 5}})[0]["lapTime"], 138.2);
}

TEST_F(LapCommandsTest, MissingOptionalFieldsAreStoredAsNull) {
    // fuelUsed and tireWear are missing. sectors is text that holds JSON and comes back as that
    // same text, not as an array.
    json lap = {{"id", "l1"},        {"sessionId", "spa-gt3"},        {"lapNumber", 1},
                {"lapTime", 138.0},  {"sectors", "[45.1,52.3,40.6]"}, {"valid", true},
                {"recordedAt", 1000}};
    ASSERT_EQ(answer("session_db_record_lap", {{"lap", lap}}), nullptr);
    json stored = answer("session_db_get_best_laps", {{"trackName", ""}, {"limit", 1}})[0];
    EXPECT_EQ(stored["sectors"], "[45.1,52.3,40.6]");
    EXPECT_TRUE(stored["fuelUsed"].is_null());
    EXPECT_TRUE(stored["tireWear"].is_null());
}

TEST_F(LapCommandsTest, TelemetrySnapshotIsStoredUnchanged) {
    json snapshot = {{"id", "t1"},
                     {"sessionId", "spa-gt3"},
                     {"lapNumber", 4},
                     {"lapDistance", 1234.5},
                     {"speed", 251.3},
                     {"throttle", 1.0},
                     {"brake", 0.0},
                     {"steering", -0.02},
                     {"gear", 6},
                     {"rpm", 8400.0},
                     {"tireTemps", "[88,90,87,91]"},
                     {"recordedAt", 1700000000123}};
    ASSERT_EQ(answer("session_db_record_telemetry", {{"snapshot", snapshot}}), nullptr);
    // SELECT * returns the columns in table order, so a column added to or moved in the table
    // changes this expected row.
    EXPECT_EQ(answer("session_db_query", {{"sql", "SELECT * FROM telemetry_snapshots"}})["rows"][0],
              json::parse(
                  R"(["t1","spa-gt3",4,1234.5,251.3,1.0,0.0,-0.02,6,8400.0,"[88,90,87,91]",1700000000123])"));
    EXPECT_EQ(error("session_db_record_telemetry", {{"snapshot", snapshot}}),
              "UNIQUE constraint failed: telemetry_snapshots.id");
}

} // namespace
} // namespace kerbwise::database::testing
