/*
 * Checks how competitor rows are stored, replaced and queried: single saves, batches, the
 * standings order of a session, a search by driver name, the check for having raced with someone,
 * and a driver's snapshots from a given lap on. Rows are built by one helper, changed where a test
 * needs it, sent through the save commands and read back mostly as ids. A session must exist
 * before its competitors can be stored, so the fixture creates s1 and a test that needs another
 * session creates it first. Two cases use a slot that was never initialized, to tell a missing
 * database from an empty or failed result.
 */
#include "session_db_fixture.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <tuple>

namespace kerbwise::database::testing {
namespace {

using nlohmann::json;

// Fills only the fields a save needs; optional ones such as finalPosition stay absent unless a
// test adds them. The driver id is derived from the name, so "Ruiz" becomes "d-Ruiz", and names
// that differ only in case get different driver ids.
json competitor(const std::string& id, const std::string& name, std::int64_t recorded_at = 1000,
                bool is_player = false, const std::string& session_id = "s1") {
    return {{"id", id},
            {"sessionId", session_id},
            {"driverId", "d-" + name},
            {"driverName", name},
            {"carIdx", 3},
            {"carName", "BMW M4 GT3"},
            {"isPlayer", is_player},
            {"lapsCompleted", 2},
            {"recordedAt", recorded_at}};
}

class CompetitorCommandsTest : public SessionDbTest {
  protected:
    void SetUp() override {
        init();
        // Competitor rows refer to a session by foreign key, so without s1 the saves below would
        // be refused.
        create_session(session("s1"));
    }

    void save(const json& record) {
        ASSERT_EQ(answer("session_db_save_competitor", {{"competitor", record}}), nullptr);
    }

    std::vector<std::string> ids(std::string_view command, const json& args) {
        std::vector<std::string> out;
        for (const auto& row : answer(command, args))
            out.push_back(row["id"]);
        return out;
    }
};

TEST_F(CompetitorCommandsTest, SavingTheSameIdReplacesTheWholeRow) {
    json full = competitor("c1", "Jordan Hale");
    // Sets the optional fields that the second save leaves out, so that a value surviving the
    // replacement would be noticed.
    full.update({{"carClass", "GT3"},
                 {"carNumber", "44"},
                 {"teamName", "Hale Racing"},
                 {"country", "GB"},
                 {"finalPosition", 2},
                 {"classPosition", 1},
                 {"bestLapTime", 137.4},
                 {"lastLapTime", 138.1},
                 {"incidents", 4},
                 {"irating", 2450},
                 {"safetyRating", 3.41},
                 {"licenseLevel", "B"}});
    save(full);
    // Comparing the raw text rather than parsed JSON also pins the order of the keys and how the
    // numbers are written.
    EXPECT_EQ(
        *call("session_db_get_session_competitors", {{"sessionId", "s1"}}),
        R"([{"id":"c1","sessionId":"s1","driverId":"d-Jordan Hale","driverName":"Jordan Hale","carIdx":3,)"
        R"("carName":"BMW M4 GT3","carClass":"GT3","carNumber":"44","teamName":"Hale Racing","country":"GB",)"
        R"("isPlayer":false,"finalPosition":2,"classPosition":1,"bestLapTime":137.4,"lastLapTime":138.1,)"
        R"("lapsCompleted":2,"incidents":4,"irating":2450,"safetyRating":3.41,"licenseLevel":"B",)"
        R"("recordedAt":1000}])");

    // Same id, but without the optional fields. They must read back as null: a save that merged
    // into the old row would keep "GT3" or 137.4.
    save(competitor("c1", "Jordan Hale", 2000, true));
    json rows = answer("session_db_get_session_competitors", {{"sessionId", "s1"}});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["isPlayer"], true);
    for (const char* key :
         {"carClass", "carNumber", "teamName", "country", "finalPosition", "classPosition", "bestLapTime",
          "lastLapTime", "incidents", "irating", "safetyRating", "licenseLevel"})
        EXPECT_TRUE(rows[0][key].is_null()) << key;
}

TEST_F(CompetitorCommandsTest, ABatchIsStoredWholeOrNotAtAll) {
    // This batch fails while its arguments are read, before any row is written; the next one fails
    // inside the database, after two good rows.
    json second_without_driver_id = competitor("b", "B");
    second_without_driver_id.erase("driverId");
    EXPECT_EQ(
        error("session_db_save_competitors",
              {{"competitors", json::array({competitor("a", "A"), second_without_driver_id})}}),
        "invalid args `competitors` for command `session_db_save_competitors`: missing field `driverId`");
    // An empty name matches any driver, so an empty answer here means that nothing was stored.
    EXPECT_EQ(ids("session_db_search_driver_history", {{"driverName", ""}, {"limit", 10}}),
              std::vector<std::string>{});

    // Rows a and b are valid and come before the one with the unknown session, so they would
    // remain if each row were committed by itself.
    EXPECT_EQ(error("session_db_save_competitors",
                    {{"competitors", json::array({competitor("a", "A"), competitor("b", "B"),
                                                  competitor("c", "C", 1000, false, "no-such-session"),
                                                  competitor("d", "D")})}}),
              "FOREIGN KEY constraint failed");
    // The rows before the failing one went with it.
    EXPECT_EQ(ids("session_db_search_driver_history", {{"driverName", ""}, {"limit", 10}}),
              std::vector<std::string>{});

    EXPECT_EQ(answer("session_db_save_competitors",
                     {{"competitors", json::array({competitor("a", "A"), competitor("b", "B")})}}),
              nullptr);
    auto stored = ids("session_db_search_driver_history", {{"driverName", ""}, {"limit", 10}});
    // Both rows were recorded at 1000, so their order in the answer is not something to rely on.
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(answer("session_db_save_competitors", {{"competitors", json::array()}}), nullptr);
}

TEST(CompetitorBatchBeforeInit, EvenAnEmptyBatchNeedsTheDatabase) {
    // There is nothing to write in an empty batch, yet it must not report success on a slot that
    // holds no database.
    DatabaseSlot slot;
    auto result =
        find_session_db_command("session_db_save_competitors")->body(slot, {{"competitors", json::array()}});
    EXPECT_EQ(result, base::refuse("Database not initialized"));
}

TEST_F(CompetitorCommandsTest, SessionListIsOrderedByPositionWithNoPositionLast) {
    json third = competitor("p3", "C");
    third["finalPosition"] = 3;
    json first = competitor("p1", "A");
    first["finalPosition"] = 1;
    // Saved in the order 3, none, 1, so that neither insertion order nor its reverse gives the
    // expected list. SQLite sorts NULL before numbers in ascending order, so a plain sort on the
    // position would put "none" first.
    save(third);
    save(competitor("none", "B"));
    save(first);
    EXPECT_EQ(ids("session_db_get_session_competitors", {{"sessionId", "s1"}}),
              (std::vector<std::string>{"p1", "p3", "none"}));
    EXPECT_EQ(ids("session_db_get_session_competitors", {{"sessionId", "elsewhere"}}),
              std::vector<std::string>{});
}

TEST_F(CompetitorCommandsTest, DriverHistoryAndTheRacedWithCheck) {
    // The times are out of step with the order of saving: new (3000), me (2000), old (1000) is the
    // expected order for an empty name, and a limit of 2 cuts off old.
    save(competitor("old", "Jordan Hale", 1000));
    save(competitor("new", "JORDAN HALE", 3000));
    save(competitor("me", "Sam Player", 2000, true));

    EXPECT_EQ(ids("session_db_search_driver_history", {{"driverName", "jordan"}, {"limit", 10}}),
              (std::vector<std::string>{"new", "old"}));
    EXPECT_EQ(ids("session_db_search_driver_history", {{"driverName", "Player"}, {"limit", 10}}),
              std::vector<std::string>{"me"});
    EXPECT_EQ(ids("session_db_search_driver_history", {{"driverName", ""}, {"limit", 2}}),
              (std::vector<std::string>{"new", "me"}));
    EXPECT_EQ(ids("session_db_search_driver_history", {{"driverName", "Jordan"}, {"limit", 0}}),
              std::vector<std::string>{});

    struct Case {
        std::string name;
        bool raced;
    };
    // The player's own row does not count here: "Sam" gives false although the history search
    // above finds that row. An empty name matches the other driver's rows and so gives true.
    for (const Case& c : std::vector<Case>{{"hale", true}, {"Sam", false}, {"", true}, {"Nobody", false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(answer("session_db_has_raced_with_driver", {{"driverName", c.name}}), c.raced);
    }
}

TEST_F(CompetitorCommandsTest, RacedWithCheckAnswersFalseWhenTheStatementFails) {
    save(competitor("c1", "Jordan Hale"));
    raw_sql("DROP TABLE session_competitors");
    // This command turns a failing statement into false, while the history search on the same
    // missing table reports the error.
    EXPECT_EQ(answer("session_db_has_raced_with_driver", {{"driverName", "Jordan"}}), false);
    // The first 34 characters are exactly the expected text; whatever may follow them in the
    // message is not compared.
    EXPECT_EQ(
        error("session_db_search_driver_history", {{"driverName", "Jordan"}, {"limit", 1}}).substr(0, 34),
        "no such table: session_competitors");

    // A missing database is still an error for this command, unlike a failing statement.
    DatabaseSlot closed;
    EXPECT_EQ(
        find_session_db_command("session_db_has_raced_with_driver")->body(closed, {{"driverName", "x"}}),
        base::refuse("Database not initialized"));
}

// However long the race, a driver's snapshots from a lap on are that
// driver's rows of that session from that lap on, in the order taken.
TEST_F(CompetitorCommandsTest, ADriversSnapshotsFromALapAreTheRowsOfThatDriverAndSessionFromThatLap) {
    // Both sessions get the same drivers and laps, so a query that ignored the session would
    // return each lap twice.
    create_session(session("s2"));
    std::vector<json> rows;
    // Laps 0 to 200 are 201 laps; with three drivers and two sessions that makes 1206 rows in a
    // single batch.
    for (int lap = 0; lap <= 200; ++lap)
        for (const std::string name : {"Hale", "Ruiz", "Okafor"})
            for (const std::string session_id : {"s1", "s2"}) {
                // The id spells out session, driver and lap, as in "s1-Ruiz-197", so the expected
                // lists can be read directly. Times are ten thousand apart per lap: lap 197 is
                // recorded at 1971000.
                json row = competitor(fmt::format("{}-{}-{}", session_id, name, lap), name,
                                      1000 + std::int64_t{lap} * 10'000, false, session_id);
                row["lapsCompleted"] = lap;
                rows.push_back(row);
            }
    // Stored newest first: the answer is in the order taken, not as stored.
    std::reverse(rows.begin(), rows.end());
    ASSERT_EQ(answer("session_db_save_competitors", {{"competitors", rows}}), nullptr);

    using Ids = std::vector<std::string>;
    // The starting lap is included: from 197 the laps 197 to 200 come back, from 200 just the
    // last, from 201 none. An unknown driver or session gives an empty list, not an error.
    const std::vector<std::tuple<std::string, std::string, int, Ids>> cases = {
        {"s1", "d-Ruiz", 197, {"s1-Ruiz-197", "s1-Ruiz-198", "s1-Ruiz-199", "s1-Ruiz-200"}},
        {"s2", "d-Hale", 200, {"s2-Hale-200"}},
        {"s1", "d-Okafor", 201, {}},
        {"s1", "d-nobody", 0, {}},
        {"elsewhere", "d-Ruiz", 0, {}},
    };
    for (const auto& [session_id, driver_id, from_lap, expected] : cases) {
        SCOPED_TRACE(fmt::format("{} {} from lap {}", session_id, driver_id, from_lap));
        EXPECT_EQ(ids("session_db_get_driver_snapshots",
                      {{"sessionId", session_id}, {"driverId", driver_id}, {"fromLap", from_lap}}),
                  expected);
    }
    // A start below the first lap is no error and yields all 201 laps, 0 to 200.
    EXPECT_EQ(
        ids("session_db_get_driver_snapshots", {{"sessionId", "s1"}, {"driverId", "d-Hale"}, {"fromLap", -5}})
            .size(),
        201u);
}

} // namespace
} // namespace kerbwise::database::testing
