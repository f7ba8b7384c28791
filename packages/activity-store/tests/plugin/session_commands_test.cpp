// Session records through the plugin's commands, and the deletion of a
// session with its rows and its telemetry folder.

#include "plugin_fixture.hpp"

#include <fstream>

namespace {

using activity_store::testing::PluginTest;
namespace db = activity_store::db;

// Drives the plugin's session commands through its command handler and checks both their answers
// and what they leave in the database and on disk. The fixture starts the plugin before each test.
// recorded_session fills a session through the same commands, while rows_of and folder look past
// them, straight at the tables and the telemetry folder. The tests cover storing, strict argument
// reading, listing and deletion. Deletion has three tests: success, ids that must not be turned
// into paths, and failures that must leave rows and folder as they were.
class SessionCommands : public PluginTest {
  protected:
    void SetUp() override {
        PluginTest::SetUp();
        start();
    }

    // The counts of the session's rows in sessions, activities, lap_times and telemetry_files.
    std::string rows_of(const std::string& id) const {
        // `||` joins the four counts into one text, so a session with one row in each table reads
        // "1111" and an unknown id "0000". The id is bound once and serves all four uses of ?1.
        // The digits can be told apart only while the counts stay below ten.
        auto statement = database().lock()->prepare(
            "SELECT (SELECT COUNT(*) FROM sessions WHERE id = ?1) || (SELECT COUNT(*) FROM activities WHERE "
            "session_id = ?1) || (SELECT COUNT(*) FROM lap_times WHERE session_id = ?1) || (SELECT COUNT(*) "
            "FROM "
            "telemetry_files WHERE session_id = ?1)");
        if (!statement || !statement->bind(1, std::string_view(id)) || !*statement->step())
            return "unreadable";
        return std::string(statement->text(0));
    }

    // A session with a row in each table and a telemetry folder holding a file.
    void recorded_session(const std::string& id) {
        // The session row goes in first, because the activity, the lap and the telemetry that
        // follow refer to it by id.
        store_session(id);
        ok("activity_upsert", {{"activity", activity_json("act_" + id, id)}});
        ok("activity_record_lap", {{"lap",
                                    {{"id", "lap_" + id},
                                     {"sessionId", id},
                                     {"lapNumber", 1},
                                     {"isValid", true},
                                     {"pitted", false}}}});
        ok("activity_init_telemetry", {{"sessionId", id}});
        ok("activity_push_telemetry", {{"sessionId", id}, {"sample", sample_json(1, 5.0f)}});
        // The pushed sample carries lap 1, so flushing lap 1 has something to write and must
        // answer with more than "null". A failing ASSERT returns from this helper only; the
        // calling test would still go on.
        ASSERT_NE(ok("activity_flush_lap_telemetry", {{"sessionId", id}, {"lap", 1}}), "null");
        ASSERT_EQ(rows_of(id), "1111");
        ASSERT_TRUE(std::filesystem::exists(folder(id)));
    }

    // Only composes the path with the id appended as it stands; nothing is created or looked up.
    std::filesystem::path folder(const std::string& id) const { return m_home / "Orbel" / "telemetry" / id; }
};

TEST_F(SessionCommands, StartedSessionsAreStoredAsSentAndAnsweredWithAllFifteenKeys) {
    auto sent = session_json("s1", "2026-12-15T20:00:00.000Z");
    sent["source"] = "skimla"; // kept: sessions are stored with the source they were sent with
    // Sent as an integer, answered as 7004.0: the track length is a floating-point field.
    sent["trackLength"] = 7004;
    sent["totalLaps"] = 12; // not a field: ignored
    EXPECT_EQ(ok("activity_start_session", {{"session", sent}}), "null");
    EXPECT_EQ(ok("activity_get_session", {{"sessionId", "s1"}}),
              R"({"id":"s1","sim":"i_racing","trackName":"spa","trackConfig":null,"trackDisplayName":null,)"
              R"("trackConfigDisplayName":null,"trackLength":7004.0,"sessionType":"race","carName":null,)"
              R"("carClass":null,"seriesName":null,"startedAt":"2026-12-15T20:00:00.000Z","endedAt":null,)"
              R"("source":"skimla","metadata":null})");

    // An empty end time is stored as the empty string, which the next line tells apart from null,
    // the value of a session that has not ended.
    EXPECT_EQ(ok("activity_end_session", {{"sessionId", "s1"}, {"endedAt", ""}}), "null");
    EXPECT_EQ(nlohmann::json::parse(ok("activity_get_session", {{"sessionId", "s1"}}))["endedAt"], "");
    // Started again: a new track, the first start and source, the end cleared.
    auto again = session_json("s1", "2026-12-16T08:00:00.000Z");
    // session_json also sets the source to "kerbwise" and a later start, so the checks below can
    // tell a kept value from an overwritten one.
    again["trackName"] = "monza";
    ok("activity_start_session", {{"session", again}});
    auto stored = nlohmann::json::parse(ok("activity_get_session", {{"sessionId", "s1"}}));
    EXPECT_EQ(stored["trackName"], "monza");
    EXPECT_EQ(stored["startedAt"], "2026-12-15T20:00:00.000Z");
    EXPECT_EQ(stored["source"], "skimla");
    EXPECT_EQ(stored["endedAt"], nullptr);

    // Unknown ids: nothing answered, nothing written.
    EXPECT_EQ(ok("activity_end_session", {{"sessionId", "nope"}, {"endedAt", "x"}}), "null");
    EXPECT_EQ(ok("activity_get_session", {{"sessionId", "nope"}}), "null");
    EXPECT_EQ(rows_of("nope"), "0000");
}

TEST_F(SessionCommands, SessionArgumentsAreReadStrictly) {
    // Each change spoils one member of an otherwise acceptable session. A null `sim` is refused
    // although session_json leaves the key out altogether and is accepted: absent and null are not
    // the same here.
    for (auto change :
         std::initializer_list<std::pair<std::string, nlohmann::json>>{{"sim", "iracing"},
                                                                       {"sim", nullptr},
                                                                       {"source", nullptr},
                                                                       {"trackName", 5},
                                                                       {"trackLength", "7 km"}}) {
        auto sent = session_json("bad", "t");
        sent[change.first] = change.second;
        // The reason after the prefix differs from case to case, so only the prefix naming the
        // argument and the command is compared.
        EXPECT_TRUE(refused("activity_start_session", {{"session", sent}})
                        .starts_with("invalid args `session` for command `activity_start_session`: "))
            << change.first;
    }
    auto without_source = session_json("bad", "t");
    without_source.erase("source");
    EXPECT_EQ(refused("activity_start_session", {{"session", without_source}}),
              "invalid args `session` for command `activity_start_session`: missing field `source`");
    // One check after all six refusals is enough, since they share the id "bad" and any row stored
    // by one of them would show.
    EXPECT_EQ(rows_of("bad"), "0000");
}

TEST_F(SessionCommands, ListsAreNewestFirstAndCountsComeLast) {
    store_session("old", "2026-01-01T00:00:00.000Z");
    store_session("new", "2026-06-01T00:00:00.000Z");
    // Both activities belong to "new", so the counts expected below are 2 for "new" and 0 for
    // "old".
    ok("activity_add_batch", {{"activities", {activity_json("a1", "new"), activity_json("a2", "new", 2.0)}}});
    auto ids = [&](std::string_view command, int limit) {
        std::vector<std::string> listed;
        for (const auto& session : nlohmann::json::parse(ok(command, {{"limit", limit}})))
            listed.push_back(session["id"]);
        return listed;
    };
    // Zero lists nothing, a negative limit lists everything, as with LIMIT in SQLite, and 1 keeps
    // the newest, so the sorting happens before the cut.
    EXPECT_EQ(ids("activity_list_sessions", 0), std::vector<std::string>{});
    EXPECT_EQ(ids("activity_list_sessions", -1), (std::vector<std::string>{"new", "old"}));
    EXPECT_EQ(ids("activity_list_sessions", 1), std::vector<std::string>{"new"});
    EXPECT_EQ(ids("activity_list_sessions_with_counts", 5), (std::vector<std::string>{"new", "old"}));

    auto counted = ok("activity_list_sessions_with_counts", {{"limit", 5}});
    // The count follows all fifteen session keys.
    EXPECT_NE(counted.find(R"("source":"kerbwise","metadata":null,"activityCount":2},)"), std::string::npos)
        << counted;
    EXPECT_TRUE(counted.ends_with(R"("metadata":null,"activityCount":0}])")) << counted;
}

TEST_F(SessionCommands, DeletingRemovesTheRowsAndTheTelemetryFolder) {
    recorded_session("gone");
    recorded_session("kept");
    // Capturing starts after both sessions are recorded, and at trace level so that the Debug
    // message is seen too.
    base::log::Capture capture("trace");
    EXPECT_EQ(ok("activity_delete_session", {{"sessionId", "gone"}}), "null");
    EXPECT_EQ(rows_of("gone"), "0000");
    EXPECT_FALSE(std::filesystem::exists(folder("gone")));
    EXPECT_EQ(rows_of("kept"), "1111");
    EXPECT_TRUE(std::filesystem::exists(folder("kept")));
    EXPECT_TRUE(capture.contains(base::log::Level::Debug, "activity_store::db",
                                 "Deleted session gone and all related data"));
    EXPECT_TRUE(capture.contains(base::log::Level::Info, "activity_store::telemetry_file",
                                 "Deleted telemetry files for session gone"));
    // Again, and an id that was never there: nothing to do, no error.
    EXPECT_EQ(ok("activity_delete_session", {{"sessionId", "gone"}}), "null");
    EXPECT_EQ(ok("activity_delete_session", {{"sessionId", "never"}}), "null");
}

TEST_F(SessionCommands, IdsThatCannotNameAFolderRemoveNothingOnDisk) {
    recorded_session("abc");
    // Appended to the telemetry path, ".." would lead to its parent, while "." and "abc/.." would
    // lead to the telemetry folder itself. On Windows the backslash is a separator and the colon
    // has a meaning of its own. The explicit length 5 keeps the text from ending at the embedded
    // NUL.
    for (std::string id : {std::string(".."), std::string("."), std::string("abc/.."), std::string("abc\\x"),
                           std::string("abc:x"), std::string("abc\0x", 5)}) {
        // These ids are valid as row keys; the session is stored and its rows are deleted as
        // usual, and only the step on disk is left out.
        store_session(id);
        EXPECT_EQ(ok("activity_delete_session", {{"sessionId", id}}), "null") << id;
        EXPECT_EQ(rows_of(id), "0000") << id;
    }
    // Not the telemetry folder, nor the folder "abc" that "abc\0x" would have named.
    EXPECT_TRUE(std::filesystem::exists(folder("abc") / "lap_001.bin"));
    EXPECT_EQ(rows_of("abc"), "1111");
}

TEST_F(SessionCommands, FailedDeletionsAreRolledBackAndLeaveTheFolder) {
    recorded_session("s1");
    // The connection waits for another's write lock for a tenth of a second only.
    raw(database(), "PRAGMA busy_timeout = 100");
    {
        auto other = base::sqlite::Connection::open(db_path(), 0);
        ASSERT_TRUE(other);
        // BEGIN IMMEDIATE takes the write lock at once instead of at the first write, so the
        // deletion meets a locked database without this connection changing anything.
        ASSERT_TRUE(other->execute_batch("BEGIN IMMEDIATE"));
        EXPECT_EQ(refused("activity_delete_session", {{"sessionId", "s1"}}),
                  "Database error: database is locked");
        EXPECT_TRUE(other->execute_batch("ROLLBACK"));
    }
    EXPECT_EQ(rows_of("s1"), "1111");
    EXPECT_TRUE(std::filesystem::exists(folder("s1")));

    // Refused at its last step: the telemetry-file rows, laps and activities
    // already deleted are back.
    raw(database(),
        "CREATE TRIGGER refuse BEFORE DELETE ON sessions BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // RAISE(ABORT) undoes only the statement that fired the trigger and leaves the transaction
    // open. The rows deleted by earlier statements come back only if the command rolls the whole
    // transaction back.
    EXPECT_EQ(refused("activity_delete_session", {{"sessionId", "s1"}}), "Database error: refused");
    EXPECT_EQ(rows_of("s1"), "1111");
    // The folder cannot be rolled back, so it must not be removed before the rows are known to be
    // gone.
    EXPECT_TRUE(std::filesystem::exists(folder("s1")));
}

} // namespace
