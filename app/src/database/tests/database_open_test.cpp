/*
 * Checks the life of the session database: what a first open creates, what a second open keeps,
 * how failed opens are reported and what commands answer while no database is open. Commands run
 * either against the fixture's slot or against a fresh slot that stands in for another run on the
 * same file. A shared table of valid calls lets several tests sweep over the commands, so that the
 * state of the database alone decides the answer. Other tests cover file modes, foreign keys, a
 * lock poisoned by an exception and the lookup of commands by name.
 */
#include "base/log.hpp"
#include "session_db_fixture.hpp"
#include "test_support/scoped_env.hpp"

#include <fstream>
#include <sys/stat.h>
#include <vector>

namespace kerbwise::database::testing {
namespace {

using nlohmann::json;

class DatabaseOpenTest : public SessionDbTest {
  protected:
    // Tables and indexes in creation order, without the objects SQLite and
    // FTS5 add by themselves.
    std::vector<std::string> schema_objects() {
        // Reads the file over a connection of its own, so the result shows what is really stored
        // and not what the commands report.
        std::vector<std::string> names;
        sqlite3* db = nullptr;
        // ASSERT_EQ cannot be used here, because it returns without a value and this function
        // returns a vector.
        EXPECT_EQ(sqlite3_open(database_file().c_str(), &db), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        // In LIKE an underscore stands for any one character, so the second pattern needs at least
        // one character after "chat_messages_fts". That hides FTS5's helper tables, such as
        // chat_messages_fts_data, and keeps the virtual table itself.
        sqlite3_prepare_v2(db,
                           "SELECT type || ' ' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' "
                           "AND name NOT LIKE 'chat_messages_fts_%' ORDER BY rowid",
                           -1, &statement, nullptr);
        // The text pointer is valid only until the next step or finalize; emplace_back copies it
        // into a string before then.
        while (sqlite3_step(statement) == SQLITE_ROW)
            names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        // The statement has to go first: sqlite3_close refuses to close a connection that still
        // has unfinalized statements.
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return names;
    }
};

TEST_F(DatabaseOpenTest, FreshFolderGetsTheNineTablesAndElevenIndexes) {
    init();
    // The list is compared in order, so adding, renaming or moving a table or index in the schema
    // means changing it here too.
    EXPECT_EQ(schema_objects(), (std::vector<std::string>{
                                    "table sessions",
                                    "table laps",
                                    "table telemetry_snapshots",
                                    "table chat_messages",
                                    "table chat_messages_fts",
                                    "table session_competitors",
                                    "table standings_snapshots",
                                    "table incidents",
                                    "table activity_events",
                                    "index idx_sessions_track",
                                    "index idx_laps_session",
                                    "index idx_telemetry_session",
                                    "index idx_chat_track",
                                    "index idx_competitors_session",
                                    "index idx_competitors_driver",
                                    "index idx_standings_session",
                                    "index idx_incidents_session",
                                    "index idx_activity_events_session",
                                    "index idx_activity_events_type",
                                    "index idx_activity_events_time",
                                }));
}

TEST_F(DatabaseOpenTest, OpeningAnExistingFileKeepsItsRows) {
    init();
    create_session(session("s1"));
    // The fixture's connection stays open meanwhile, so this init must cope both with tables that
    // already exist and with another connection on the same file.
    DatabaseSlot second_process;
    ASSERT_TRUE(find_session_db_command("session_db_init")->body(second_process, json::object()));
    auto rows =
        find_session_db_command("session_db_get_recent_sessions")->body(second_process, {{"limit", 10}});
    // Stops the test before the result is dereferenced if the command failed.
    ASSERT_TRUE(rows);
    EXPECT_EQ(json::parse(*rows).size(), 1u);
}

TEST_F(DatabaseOpenTest, SecondInitOpensNothingAndLogsAgain) {
    // Must be in place before the first init, or that init's message would be missed.
    base::log::Capture capture("trace");
    init();
    // Were the file opened again, the missing folder would be made anew.
    std::filesystem::remove_all(database_folder());
    init();
    EXPECT_FALSE(std::filesystem::exists(database_folder()));
    // Two messages for one actual open: the log line marks a successful call, not a newly opened
    // file.
    EXPECT_EQ(capture.messages("kerbwise::database", base::log::Level::Info),
              (std::vector<std::string>{"Session database initialized", "Session database initialized"}));
}

// Valid arguments for every command but init, so only the missing database answers.
const std::vector<std::pair<std::string, json>>& every_command_after_init() {
    // Entries are also found by position: the poisoned-lock test takes number 12, counted from 0,
    // which is the single competitor save. Insert new calls after it or adjust that index. Rows
    // that belong to a session name s1, which the foreign-key test relies on, first without that
    // session and then with it.
    static const std::vector<std::pair<std::string, json>> calls = {
        {"session_db_create_session", {{"session", session("s1")}}},
        {"session_db_update_session", {{"session", session("s1")}}},
        {"session_db_get_session", {{"id", "s1"}}},
        {"session_db_get_recent_sessions", {{"limit", 5}}},
        {"session_db_get_sessions_by_track", {{"trackName", "Spa"}, {"limit", 5}}},
        {"session_db_record_lap",
         {{"lap",
           {{"id", "l1"},
            {"sessionId", "s1"},
            {"lapNumber", 1},
            {"lapTime", 90.5},
            {"valid", true},
            {"recordedAt", 1}}}}},
        {"session_db_get_best_laps", {{"trackName", ""}, {"limit", 5}}},
        {"session_db_record_telemetry",
         {{"snapshot",
           {{"id", "t1"},
            {"sessionId", "s1"},
            {"lapNumber", 1},
            {"lapDistance", 1.0},
            {"speed", 1.0},
            {"throttle", 1.0},
            {"brake", 0.0},
            {"steering", 0.0},
            {"gear", 3},
            {"rpm", 7000.0},
            {"tireTemps", "[]"},
            {"recordedAt", 1}}}}},
        {"session_db_get_track_stats", {{"trackName", "Spa"}}},
        {"session_db_save_chat_message",
         {{"message", {{"id", "m1"}, {"role", "user"}, {"content", "hi"}, {"createdAt", 1}}}}},
        {"session_db_search_chat", {{"query", "hi"}, {"limit", 5}}},
        {"session_db_get_recent_chat_context", {{"limit", 5}}},
        {"session_db_save_competitor",
         {{"competitor",
           {{"id", "c1"},
            {"sessionId", "s1"},
            {"driverId", "7"},
            {"driverName", "A"},
            {"carIdx", 1},
            {"carName", "GT3"},
            {"isPlayer", false},
            {"lapsCompleted", 0},
            {"recordedAt", 1}}}}},
        {"session_db_save_competitors", {{"competitors", json::array()}}},
        {"session_db_get_session_competitors", {{"sessionId", "s1"}}},
        {"session_db_get_driver_snapshots", {{"sessionId", "s1"}, {"driverId", "7"}, {"fromLap", 0}}},
        {"session_db_search_driver_history", {{"driverName", "A"}, {"limit", 5}}},
        {"session_db_has_raced_with_driver", {{"driverName", "A"}}},
        {"session_db_save_standings_snapshot",
         {{"snapshot",
           {{"id", "x1"},
            {"sessionId", "s1"},
            {"lapNumber", 1},
            {"standingsJson", "[]"},
            {"recordedAt", 1}}}}},
        {"session_db_get_standings_history", {{"sessionId", "s1"}}},
        {"session_db_record_incident",
         {{"incident",
           {{"id", "i1"},
            {"sessionId", "s1"},
            {"lapNumber", 1},
            {"incidentType", "contact"},
            {"recordedAt", 1}}}}},
        {"session_db_get_session_incidents", {{"sessionId", "s1"}}},
        {"session_db_get_recent_incidents", {{"limit", 5}}},
        {"session_db_get_driver_incidents", {{"driverName", "A"}, {"limit", 5}}},
        {"session_db_save_activity_event",
         {{"event",
           {{"id", "e1"},
            {"sessionId", "s1"},
            {"lapNumber", 1},
            {"trackPct", 0.5},
            {"eventType", "spin"},
            {"severity", "warning"},
            {"description", "Spin"},
            {"contextJson", "{}"},
            {"recordedAt", 1}}}}},
        {"session_db_get_activity_events_by_type", {{"limit", 5}}},
        {"session_db_get_events_around_time", {{"sessionId", "s1"}, {"timestamp", 1}}},
        {"session_db_get_schema", json::object()},
        {"session_db_query", {{"sql", "DELETE FROM sessions"}}},
    };
    return calls;
}

TEST_F(DatabaseOpenTest, EveryCommandBeforeInitAnswersNotInitializedAndCreatesNoFile) {
    // Keeps an entry from dropping out of the list unnoticed, which would quietly shrink the
    // sweeps that use it.
    ASSERT_EQ(every_command_after_init().size(), 29u);
    for (const auto& [name, args] : every_command_after_init()) {
        SCOPED_TRACE(name);
        // The same answer is expected even from commands that behave differently later: the
        // raced-with check, which otherwise hides database errors, and the query, whose DELETE is
        // not judged before the database is found missing.
        EXPECT_EQ(error(name, args), "Database not initialized");
    }
    // Asking for data must not create the folder as a side effect; only init may do that.
    EXPECT_FALSE(std::filesystem::exists(database_folder()));
}

TEST_F(DatabaseOpenTest, ArgumentErrorsComeBeforeTheInitializationCheck) {
    // No init has run, so both errors would apply, and the one about the arguments must win.
    EXPECT_EQ(error("session_db_get_recent_sessions"),
              "invalid args `limit` for command `session_db_get_recent_sessions`: command "
              "session_db_get_recent_sessions missing required key limit");
    EXPECT_EQ(error("session_db_query"), "invalid args `sql` for command `session_db_query`: command "
                                         "session_db_query missing required key sql");
    // The argument is present here but an element is incomplete. Only the id is given, and the
    // message names just one of the missing fields, sessionId.
    EXPECT_EQ(
        error("session_db_save_competitors", {{"competitors", json::array({json{{"id", "c1"}}})}}),
        "invalid args `competitors` for command `session_db_save_competitors`: missing field `sessionId`");
}

// The database's folder is its user's alone: made so at a first open, and
// narrowed at an open over what an earlier run left wide (the database, its
// journal and shared memory, the speech models beside it).
TEST_F(DatabaseOpenTest, TheFolderAndItsFilesArePrivate) {
    // A path below the folder ("" for the folder itself) and its mode.
    using Entry = std::pair<std::string, unsigned>;
    auto modes_now = [this](const std::vector<Entry>& entries) {
        std::vector<Entry> out;
        for (const auto& [path, mode] : entries) {
            // Starts zeroed, so a path that lstat cannot find reads as mode 0 and fails the
            // comparison. Being lstat, the call reports on a symbolic link itself and not on its
            // target.
            struct stat info{};
            ::lstat((path.empty() ? database_folder() : database_folder() / path).c_str(), &info);
            // Drops the file type from st_mode but keeps the set-id and sticky bits, so a stray
            // one of those would show up as well.
            out.emplace_back(path, info.st_mode & 07777);
        }
        return out;
    };
    init();
    create_session(session("s1"));
    // The journal files exist from the first write while the connection is open.
    std::vector<Entry> entries = {
        {"", 0700}, {"session_data.db", 0600}, {"session_data.db-wal", 0600}, {"session_data.db-shm", 0600}};
    EXPECT_EQ(modes_now(entries), entries);

    // The first connection stays open, as that of a run that never closed it.
    std::filesystem::create_directories(database_folder() / "models");
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // mode is changed.
    std::ofstream(database_folder() / "models" / "ggml-base.bin") << "weights";
    entries.insert(entries.end(), {{"models", 0700}, {"models/ggml-base.bin", 0600}});
    // Opens everything up to group and others. Directories get 0755 and not 0644 because without
    // the execute bit the entries below them could not be reached.
    for (const auto& [path, mode] : entries) {
        auto place = path.empty() ? database_folder() : database_folder() / path;
        std::filesystem::permissions(place, std::filesystem::is_directory(place)
                                                ? std::filesystem::perms(0755)
                                                : std::filesystem::perms(0644));
    }
    // A fresh slot is needed: the fixture's slot already holds a database, so another init on it
    // would open nothing and leave the wide modes alone.
    DatabaseSlot next;
    EXPECT_EQ(find_session_db_command("session_db_init")->body(next, json::object()), base::answer_null());
    EXPECT_EQ(modes_now(entries), entries);
}

TEST_F(DatabaseOpenTest, FolderBlockedByAFileFailsUntilTheFileIsGone) {
    // A regular file now occupies the path where the folder belongs.
    std::ofstream(database_folder()) << "in the way";
    std::error_code expected;
    // Makes the same failure happen here to obtain the system's own wording, so the test does not
    // depend on how a platform phrases it.
    std::filesystem::create_directories(database_folder(), expected);
    EXPECT_EQ(error("session_db_init"), "Failed to initialize database: " + expected.message());
    EXPECT_EQ(error("session_db_get_recent_sessions", {{"limit", 1}}), "Database not initialized");

    // The failed init must leave the slot empty and usable, so that a later init on the same slot
    // can succeed once the path is free.
    std::filesystem::remove(database_folder());
    init();
    EXPECT_EQ(answer("session_db_get_recent_sessions", {{"limit", 1}}), json::array());
}

TEST_F(DatabaseOpenTest, AFileThatIsNoDatabaseIsRefused) {
    std::filesystem::create_directories(database_folder());
    // The content lacks SQLite's file header. SQLite does not look at the header when opening but
    // at the first real access, so the failure comes after the open, and the message lacks the
    // "Failed to open database" part that the next test expects.
    std::ofstream(database_file()) << std::string(4096, 'x');
    EXPECT_EQ(error("session_db_init"), "Failed to initialize database: file is not a database");
    // A connection that opened but proved unusable must not stay in the slot.
    EXPECT_EQ(error("session_db_get_schema"), "Database not initialized");
}

TEST_F(DatabaseOpenTest, AFileThatCannotBeOpenedIsRefused) {
    // Creates a directory at the path of the database file itself, which makes the open call fail.
    std::filesystem::create_directories(database_file());
    EXPECT_EQ(error("session_db_init"),
              "Failed to initialize database: Failed to open database: unable to open "
              "database file");
}

TEST_F(DatabaseOpenTest, NoDataFolderAtAll) {
    // By the XDG convention the data folder falls back to one below HOME when XDG_DATA_HOME is not
    // set, so both have to be absent for the lookup to fail.
    test_support::ScopedEnv no_data_home("XDG_DATA_HOME", nullptr);
    test_support::ScopedEnv no_home("HOME", nullptr);
    EXPECT_EQ(error("session_db_init"), "Could not find local data directory");
}

TEST_F(DatabaseOpenTest, EveryChildTableRefusesAnUnknownSessionUntilItExists) {
    init();
    // The batch save of competitors also writes rows tied to a session but is left out, because
    // its entry in the shared table is an empty batch and would succeed without one. SQLite
    // enforces foreign keys by default only on connections that switch them on, so the refusals
    // below also show that init does so.
    const std::vector<std::string> writers = {
        "session_db_record_lap",      "session_db_record_telemetry",        "session_db_save_competitor",
        "session_db_record_incident", "session_db_save_standings_snapshot", "session_db_save_activity_event"};
    for (const auto& [name, args] : every_command_after_init()) {
        if (std::find(writers.begin(), writers.end(), name) == writers.end())
            continue;
        SCOPED_TRACE(name);
        EXPECT_EQ(error(name, args), "FOREIGN KEY constraint failed");
    }
    // Sums the counts of three of the tables, so a single 0 shows that none of them kept a refused
    // row. The rows come back as a list of lists, hence [[0]].
    EXPECT_EQ(answer("session_db_query",
                     {{"sql", "SELECT (SELECT COUNT(*) FROM laps) + (SELECT COUNT(*) FROM "
                              "telemetry_snapshots) + (SELECT COUNT(*) FROM incidents)"}})["rows"],
              json::parse("[[0]]"));

    // The only change between the two sweeps: the very same arguments must now be accepted.
    create_session(session("s1"));
    for (const auto& [name, args] : every_command_after_init()) {
        if (std::find(writers.begin(), writers.end(), name) != writers.end()) {
            EXPECT_EQ(answer(name, args), nullptr) << name;
        }
    }
    // Chat messages refer to no session.
    EXPECT_EQ(answer("session_db_save_chat_message", {{"message",
                                                       {{"id", "m9"},
                                                        {"conversationId", "nowhere"},
                                                        {"role", "user"},
                                                        {"content", "x"},
                                                        {"createdAt", 1}}}}),
              nullptr);
}

TEST_F(DatabaseOpenTest, AHolderThatFailsPoisonsTheLock) {
    init();
    // Goes past the commands to the object in the slot, since the failure has to happen while the
    // lock is held.
    Database* database = *slot().get();
    try {
        auto lock = database->lock();
        ASSERT_TRUE(lock);
        // Unwinding destroys the lock while the exception is in flight, and this is what marks it
        // as poisoned. The catch below swallows the exception so that the test can go on and look
        // at the consequences.
        throw std::runtime_error("failed while holding the connection");
    } catch (const std::runtime_error&) {
    }
    // A list read, a write and the track statistics must each report the poisoned lock, instead of
    // working on a connection that was left in an unknown state.
    EXPECT_EQ(error("session_db_get_recent_sessions", {{"limit", 1}}),
              "poisoned lock: another task failed inside");
    EXPECT_EQ(error("session_db_save_competitor", every_command_after_init()[12].second),
              "poisoned lock: another task failed inside");
    EXPECT_EQ(error("session_db_get_track_stats", {{"trackName", ""}}),
              "poisoned lock: another task failed inside");
    // The schema needs no lock.
    EXPECT_TRUE(call("session_db_get_schema"));
}

TEST(SessionDbCommandTable, EachNameOnceWithItsBodyMatchedExactly) {
    // Iterates by reference because the lookup is checked by address: it must return this very
    // entry. If a name were listed twice, the lookup could return only one of the two entries, and
    // the check would fail for the other.
    for (const auto& command : session_db_commands()) {
        EXPECT_TRUE(command.name.starts_with("session_db_"));
        EXPECT_EQ(find_session_db_command(command.name), &command);
        EXPECT_TRUE(command.body) << command.name;
        // Only the assistant's query reads beside the commands after it.
        EXPECT_EQ(command.begin != nullptr, command.name == "session_db_query") << command.name;
    }
    // Names are compared whole and by case: a different capital, a trailing space or the bare
    // prefix finds nothing.
    EXPECT_EQ(find_session_db_command("Session_db_init"), nullptr);
    EXPECT_EQ(find_session_db_command("session_db_init "), nullptr);
    EXPECT_EQ(find_session_db_command("session_db_"), nullptr);
}

} // namespace
} // namespace kerbwise::database::testing
