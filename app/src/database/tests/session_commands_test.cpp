/*
 * Exercises creating, updating, reading and listing sessions by calling the commands with JSON
 * arguments and inspecting their JSON answers. Each test starts from an empty, opened database and
 * plants its own sessions with create_session, or with raw_sql for rows the commands would not
 * write. Answers are compared as raw text where key order or number format matters, and parsed
 * elsewhere.
 */
#include "session_db_fixture.hpp"

namespace kerbwise::database::testing {
namespace {

using nlohmann::json;

class SessionCommandsTest : public SessionDbTest {
  protected:
    void SetUp() override { init(); }

    // Keeps the order of the answer, so comparing the result checks sorting as well as membership.
    // After a failed call answer() hands over null, which iterates as an empty list.
    std::vector<std::string> ids(const json& list) {
        std::vector<std::string> out;
        for (const auto& record : list)
            out.push_back(record["id"]);
        return out;
    }
};

TEST_F(SessionCommandsTest, StoredSessionReadsBackWithEveryKeyInOrder) {
    json full = session("full");
    // The average goes in as the integer 139 and must come back as 139.0. The conditions are a
    // string that happens to contain JSON, so they come back escaped and not as a nested object.
    full.update({{"endedAt", 5000},
                 {"bestLapTime", 137.25},
                 {"averageLapTime", 139},
                 {"conditions", "{\"trackTemp\":31}"}});
    create_session(full);
    create_session(session("bare"));

    EXPECT_EQ(*call("session_db_get_session", {{"id", "full"}}),
              R"({"id":"full","sim":"iracing","trackName":"Spa-Francorchamps","carName":"Porsche 911 GT3 R",)"
              R"("sessionType":"race","startedAt":1000,"endedAt":5000,"totalLaps":0,"bestLapTime":137.25,)"
              R"("averageLapTime":139.0,"conditions":"{\"trackTemp\":31}"})");
    json bare = answer("session_db_get_session", {{"id", "bare"}});
    // at() throws on a missing key, so this shows that unset values are sent as null and not left
    // out.
    for (const char* key : {"endedAt", "bestLapTime", "averageLapTime", "conditions"})
        EXPECT_TRUE(bare.at(key).is_null()) << key;
    // An unknown id is a null answer, not an error.
    EXPECT_EQ(answer("session_db_get_session", {{"id", "nobody"}}), nullptr);
}

TEST_F(SessionCommandsTest, DuplicateIdIsRefusedAndTheRowKept) {
    create_session(session("s1", "Monza"));
    // The second record differs in its track, so the read below can tell a refused insert from one
    // that replaced the row.
    EXPECT_EQ(error("session_db_create_session", {{"session", session("s1", "Imola")}}),
              "UNIQUE constraint failed: sessions.id");
    EXPECT_EQ(answer("session_db_get_session", {{"id", "s1"}})["trackName"], "Monza");
}

TEST_F(SessionCommandsTest, UpdateWritesOnlyWhatChangesAtTheEnd) {
    json start = session("s1", "Monza");
    start["conditions"] = "{\"ambientTemp\":20}";
    create_session(start);

    // Track, car and start time differ from the stored row to show that the update leaves them
    // alone. The record has no conditions key, which counts as null.
    json end = session("s1", "Imola", "Other car", 99);
    end.update({{"endedAt", 9000}, {"totalLaps", 12}, {"bestLapTime", 101.5}, {"averageLapTime", 103.0}});
    EXPECT_EQ(answer("session_db_update_session", {{"session", end}}), nullptr);

    json stored = answer("session_db_get_session", {{"id", "s1"}});
    EXPECT_EQ(stored["trackName"], "Monza");
    EXPECT_EQ(stored["carName"], "Porsche 911 GT3 R");
    EXPECT_EQ(stored["startedAt"], 1000);
    EXPECT_EQ(stored["endedAt"], 9000);
    EXPECT_EQ(stored["totalLaps"], 12);
    EXPECT_EQ(stored["bestLapTime"], 101.5);
    EXPECT_TRUE(stored["conditions"].is_null()); // null writes NULL over what was there

    // Updating an unknown id answers null like a real update and inserts nothing, so the answer
    // does not tell the caller whether a row changed.
    EXPECT_EQ(answer("session_db_update_session", {{"session", session("ghost")}}), nullptr);
    EXPECT_EQ(answer("session_db_get_session", {{"id", "ghost"}}), nullptr);

    // An update takes a whole session record: a missing required field is refused by name.
    json incomplete = end;
    incomplete.erase("sim");
    EXPECT_EQ(error("session_db_update_session", {{"session", incomplete}}),
              "invalid args `session` for command `session_db_update_session`: missing field `sim`");
}

// The page writes a lap's totals with no end; one that lands after the
// session was ended (the program ended it at a reload or at exit) must not
// open it again.
TEST_F(SessionCommandsTest, ALateTotalsUpdateNeverReopensAnEndedSession) {
    create_session(session("s1", "Monza", "Porsche 911 GT3 R", 1000));
    json ended = session("s1", "Monza", "Porsche 911 GT3 R", 1000);
    ended.update({{"endedAt", 9000}, {"totalLaps", 11}});
    EXPECT_EQ(answer("session_db_update_session", {{"session", ended}}), nullptr);

    json totals = session("s1", "Monza", "Porsche 911 GT3 R", 1000);
    // A null end keeps the stored 9000, unlike null conditions, which clear the column. The totals
    // still move, from 11 laps to 12.
    totals.update({{"endedAt", nullptr}, {"totalLaps", 12}, {"bestLapTime", 101.5}});
    EXPECT_EQ(answer("session_db_update_session", {{"session", totals}}), nullptr);

    json stored = answer("session_db_get_session", {{"id", "s1"}});
    EXPECT_EQ(stored["endedAt"], 9000);
    EXPECT_EQ(stored["totalLaps"], 12);
    EXPECT_EQ(stored["bestLapTime"], 101.5);
}

TEST_F(SessionCommandsTest, RecentSessionsNewestFirstUpToTheLimit) {
    // Created in the order 1000, 3000, 2000, so neither insertion order nor its reverse would pass
    // for newest first.
    create_session(session("old", "Spa", "GT3", 1000));
    create_session(session("new", "Monza", "GT3", 3000));
    create_session(session("mid", "Imola", "GT3", 2000));
    EXPECT_EQ(ids(answer("session_db_get_recent_sessions", {{"limit", 10}})),
              (std::vector<std::string>{"new", "mid", "old"}));
    EXPECT_EQ(ids(answer("session_db_get_recent_sessions", {{"limit", 2}})),
              (std::vector<std::string>{"new", "mid"}));
    // Zero means no rows, not "no limit".
    EXPECT_EQ(answer("session_db_get_recent_sessions", {{"limit", 0}}), json::array());
}

TEST_F(SessionCommandsTest, ByTrackMatchesTheTextAnywhereWithLikeRules) {
    create_session(session("spa", "Spa-Francorchamps", "GT3", 1000));
    create_session(session("monza", "Autodromo Nazionale Monza", "GT3", 2000));
    create_session(session("road", "Road America", "GT3", 3000));
    struct Case {
        std::string track;
        std::vector<std::string> ids;
    };
    // Where several sessions match, the ids stand newest first: road (3000), monza (2000), spa
    // (1000).
    const std::vector<Case> cases = {
        {"spa", {"spa"}},               // ASCII case is ignored
        {"", {"road", "monza", "spa"}}, // every track
        {"S_a", {"spa"}},               // "_" stands for one character
        {"Auto%Monza", {"monza"}},      // "%" for any run
        {"a-F", {"spa"}},
        {"Nürburgring", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.track);
        EXPECT_EQ(ids(answer("session_db_get_sessions_by_track", {{"trackName", c.track}, {"limit", 10}})),
                  c.ids);
    }
    // All three names contain an "a", so the limit of 1 picks the newest of the matches.
    EXPECT_EQ(ids(answer("session_db_get_sessions_by_track", {{"trackName", "a"}, {"limit", 1}})),
              (std::vector<std::string>{"road"}));
}

TEST_F(SessionCommandsTest, LimitMustBeAnUnsigned32BitInteger) {
    // One value for each way to fail: negative, fractional, one past the largest (2^32 =
    // 4294967296), text and null. The end of the message varies with the cause, so the check
    // covers its start.
    for (json limit : {json(-1), json(2.5), json(4294967296), json("5"), json(nullptr)}) {
        SCOPED_TRACE(limit.dump());
        EXPECT_TRUE(error("session_db_get_recent_sessions", {{"limit", limit}})
                        .starts_with("invalid args `limit` for command `session_db_get_recent_sessions`: "));
    }
    // The largest accepted value, 2^32 - 1; the list is empty because no session was created.
    EXPECT_EQ(answer("session_db_get_recent_sessions", {{"limit", 4294967295u}}), json::array());
}

TEST_F(SessionCommandsTest, UnreadableRowsAreLeftOutOfListsButFailASingleRead) {
    create_session(session("good", "Spa", "GT3", 1000));
    // SQLite keeps 'many' as TEXT even in an integer column, because it cannot be converted. Both
    // planted rows start later than "good", so they would head the list if they were not skipped.
    raw_sql("INSERT INTO sessions (id, sim, track_name, car_name, started_at, total_laps) "
            "VALUES ('text-laps', 'iracing', 'Spa', 'GT3', 2000, 'many'), "
            "('null-laps', 'iracing', 'Spa', 'GT3', 3000, NULL)");
    EXPECT_EQ(ids(answer("session_db_get_recent_sessions", {{"limit", 10}})),
              (std::vector<std::string>{"good"}));
    // The index counts from 0 and agrees with the key order of the answer: id is 0, startedAt 5,
    // endedAt 6 and totalLaps 7.
    EXPECT_EQ(error("session_db_get_session", {{"id", "text-laps"}}),
              "column total_laps (index 7) holds TEXT, expected INTEGER");
}

} // namespace
} // namespace kerbwise::database::testing
