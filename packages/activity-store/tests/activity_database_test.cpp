// Opening `activities.db`: the settings, schema version 4, the forced rebuild
// of versions 1 to 3 with its backup, and the column migrations, on real files.

#include "activity_store/db/activity_database.hpp"
#include "activity_store/db/lap_rows.hpp"
#include "activity_store/db/schema.hpp"
#include "activity_store/db/session_rows.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "db_fixture.hpp"
#include "log_lines.hpp"
#include "test_support/scoped_env.hpp"

#include <csignal>
#include <fstream>
#include <sys/resource.h>

namespace {

using namespace activity_store;
using activity_store::testing::DataHomeTest;
using activity_store::testing::Line;
using activity_store::testing::lines_of;
using base::log::Level;

// Only the database's own log target, so that messages of other parts cannot disturb the exact
// comparisons below.
std::vector<Line> db_lines(const base::log::Capture& capture) {
    return lines_of(capture, "activity_store::db");
}

Line opening(const std::filesystem::path& path) {
    return {Level::Info, "Opening activity database at: " + base::text::quoted(path.string())};
}

// Logged even for a brand-new file: the schema batch creates the tables without these four columns
// and the migrations append them. That is why they stand last in the column lists of the first
// test. The order here is the order of the log.
const std::vector<Line> new_file_migrations = {
    {Level::Info, "Migrated table 'lap_times': added column 'cloud_synced'"},
    {Level::Info, "Migrated table 'sessions': added column 'cloud_id'"},
    {Level::Info, "Migrated table 'sessions': added column 'track_display_name'"},
    {Level::Info, "Migrated table 'sessions': added column 'track_config_display_name'"},
};
// Logged only when the stored version had to be changed; opening a complete file does not produce
// it.
const Line version_set = {Level::Info, "Set activity DB schema version to v4"};
const Line initialized = {Level::Debug, "Activity database schema initialized"};

// Builds one expected log from single lines and whole groups, in the order given.
std::vector<Line> joined(std::initializer_list<std::vector<Line>> parts) {
    std::vector<Line> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

class ActivityDatabaseOpen : public DataHomeTest {
  protected:
    // A file written by an earlier store at `version`, one session and one
    // activity in it. The writer stays open without checkpoints, so the rows
    // are still in the write-ahead log when the store opens the file.
    base::sqlite::Connection write_old_file(const std::filesystem::path& path, std::int32_t version) {
        std::filesystem::create_directories(path.parent_path());
        base::sqlite::Connection writer = connect(path);
        // The tables come from the current schema batch, so an "old" file differs from a new one
        // only in its version number and the columns that migrations add. Turning automatic
        // checkpoints off keeps the inserted rows out of the main file while the writer is open.
        auto done = writer.execute_batch(
            ("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;" + std::string(db::schema_batch) +
             "INSERT INTO sessions (id, track_name, session_type, started_at, source) "
             "VALUES ('s1', 'spa', 'race', 'then', 'skimla');"
             "INSERT INTO activities (id, session_id, category, activity_type, "
             "timestamp, session_time, lap, description, source, data) VALUES "
             "('a1', 's1', 'incident', 'x', 1, 2.0, 3, 'd', 'skimla', '{}');"
             "PRAGMA user_version = " +
             std::to_string(version) + ";")
                .c_str());
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(done) << done.error().message;
        return writer;
    }

    static std::int64_t count(const db::ActivityDatabase& database, const std::string& table) {
        // A table name cannot be bound as a parameter, so it is joined into the text; the callers
        // pass fixed names. COUNT(*) yields one row even for an empty table, hence no look at the
        // step's result.
        auto statement = *database.lock()->prepare("SELECT COUNT(*) FROM " + table);
        (void)statement.step();
        return statement.integer(0);
    }
};

// Checks the log of a first open, then the resulting file from outside through the sqlite3 tool,
// so the answers come from what is stored and not from the state of the store's connection.
TEST_F(ActivityDatabaseOpen, NewFileIsVersion4InWriteAheadLogMode) {
    base::log::Capture capture("trace");
    auto database = open_db();
    EXPECT_EQ(db_lines(capture),
              joined({{opening(db_path())}, new_file_migrations, {version_set, initialized}}));

    struct Check {
        std::string sql;
        std::string answer;
    };
    // Version and journal mode are kept in the file, so another process sees them. Tables are
    // listed by rowid to show their order of creation. The pattern idx_% leaves out the indexes
    // SQLite makes itself for keys, whose names begin with sqlite_autoindex.
    const std::vector<Check> checks = {
        {"PRAGMA user_version", "4"},
        {"PRAGMA journal_mode", "wal"},
        {"SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'", "23"},
        {"SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY "
         "rowid)",
         "sessions,activities,lap_times,telemetry_files,coordinator"},
        {"SELECT group_concat(name, ',') FROM pragma_table_info('sessions')",
         "id,sim,track_name,track_config,track_length,session_type,car_name,car_class,series_name,started_at,"
         "ended_at,source,metadata,created_at,cloud_id,track_display_name,track_config_display_name"},
        {"SELECT group_concat(name, ',') FROM pragma_table_info('activities')",
         "id,session_id,category,activity_type,timestamp,session_time,lap,track_position,replay_frame,"
         "description,"
         "importance,involves_player,source,data,created_at"},
        {"SELECT group_concat(name, ',') FROM pragma_table_info('lap_times')",
         "id,session_id,lap_number,lap_time,sector1,sector2,sector3,is_valid,position,class_position,fuel_at_"
         "start,"
         "tire_compound,pitted,is_out_lap,incident_count,flags,replay_frame_start,replay_frame_end,completed_"
         "at,"
         "metadata,created_at,cloud_synced"},
        {"SELECT group_concat(name, ',') FROM pragma_table_info('telemetry_files')",
         "id,session_id,lap,file_path,file_size,sample_count,start_time,end_time,start_frame,end_frame,"
         "source,"
         "created_at"},
        {"SELECT group_concat(name, ',') FROM pragma_table_info('coordinator')", "key,value,updated_at"},
    };
    // The tool ends its output with a line break, which the expected answer has to include.
    for (const auto& check : checks)
        EXPECT_EQ(sqlite3_tool(db_path(), check.sql), check.answer + "\n") << check.sql;

    // Foreign keys are this connection's setting (Debian's SQLite starts with them off).
    auto statement = *database.lock()->prepare("PRAGMA foreign_keys");
    // Asked through the store's own connection, since another process would only report its own
    // setting.
    ASSERT_TRUE(*statement.step());
    EXPECT_EQ(statement.integer(0), 1);
}

// The first open creates the file and runs before the capture starts, so only the second one is
// compared. It must add no column and set no version.
TEST_F(ActivityDatabaseOpen, CompleteFileIsOpenedWithoutChanges) {
    (void)open_db();
    base::log::Capture capture("trace");
    (void)open_db();
    EXPECT_EQ(db_lines(capture), (std::vector<Line>{opening(db_path()), initialized}));
}

TEST_F(ActivityDatabaseOpen, OutdatedVersionsAreBackedUpWholeAndRebuiltEmpty) {
    // Each version gets a folder of its own, so the files and backups of one round cannot affect
    // the next.
    for (std::int32_t version : {1, 2, 3}) {
        SCOPED_TRACE(version);
        auto path = m_home / ("v" + std::to_string(version)) / "activities.db";
        // Has to stay alive through the open below: closing the last connection would move the
        // logged rows into the main file, and the test would no longer show that the backup
        // includes the log.
        auto writer = write_old_file(path, version);
        // Guards the setup: with an empty log the backup check further down would prove nothing.
        ASSERT_GT(std::filesystem::file_size(path.string() + "-wal"), 0u);

        base::log::Capture capture("trace");
        auto database = db::ActivityDatabase::open(path);
        ASSERT_TRUE(database) << database.error().to_string();
        auto backup = path.parent_path() / ("activities.v" + std::to_string(version) + ".db.bak");
        const std::string v = std::to_string(version);
        // The exact sequence matters: the backup is reported before any table is dropped, and the
        // recreated tables then go through the same migrations as those of a new file.
        EXPECT_EQ(
            db_lines(capture),
            joined({{opening(path),
                     {Level::Info, "Backed up old DB (v" + v + ") to " + base::text::quoted(backup.string())},
                     {Level::Info, "Activity DB schema v" + v +
                                       " is outdated (current: v4), dropping tables for forced migration"},
                     {Level::Info, "Old tables dropped, recreating schema"}},
                    new_file_migrations,
                    {version_set, initialized}}));

        // The backup holds the rows that were only in the write-ahead log.
        EXPECT_EQ(
            sqlite3_tool(backup,
                         "SELECT COUNT(*) FROM sessions; SELECT id FROM activities; PRAGMA user_version"),
            "1\na1\n" + v + "\n");
        EXPECT_EQ(std::filesystem::status(backup).permissions(),
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
            << "as private as the database";
        // The tables exist again but hold none of the old rows, which now live only in the backup.
        for (const char* table : {"sessions", "activities", "lap_times", "telemetry_files", "coordinator"})
            EXPECT_EQ(count(*database, table), 0) << table;
        EXPECT_EQ(db::read_schema_version(database->lock()), 4);
    }
}

// What an earlier rebuild (or anything else) left under the backup's name
// stays as it is: the backup goes to the first free name after it.
TEST_F(ActivityDatabaseOpen, BackupGoesToAFreeNameAndLeavesEarlierOnesAlone) {
    // One arrangement of occupied names and the name the backup should then take. `folder` puts
    // directories under the taken names in place of database files.
    struct Case {
        std::string name;
        std::vector<std::string> taken; // by earlier backups, the first a folder when it says so
        bool folder;
        std::string backup;
    };
    // The plain name is tried first, then .1, .2 and so on. With the plain name and .1 both taken,
    // the backup lands on .2. A directory blocks a name just as a file does.
    const std::vector<Case> cases = {
        {"earlier backup", {"activities.v2.db.bak"}, false, "activities.v2.db.bak.1"},
        {"two earlier backups",
         {"activities.v2.db.bak", "activities.v2.db.bak.1"},
         false,
         "activities.v2.db.bak.2"},
        {"folder in the way", {"activities.v2.db.bak"}, true, "activities.v2.db.bak.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = m_home / c.name / "activities.db";
        {
            // Closed at the end of the block, unlike in the previous test, so SQLite brings the
            // rows into the main file before the store opens it.
            auto writer = write_old_file(path, 2);
        }
        // Each earlier backup is a small real database with one known row, so that the check after
        // the open can tell whether it was overwritten.
        for (const auto& name : c.taken) {
            if (c.folder)
                std::filesystem::create_directory(path.parent_path() / name);
            else
                ASSERT_TRUE(
                    connect(path.parent_path() / name)
                        .execute_batch("CREATE TABLE first_backup (x); INSERT INTO first_backup VALUES (1)"));
        }

        base::log::Capture capture("trace");
        auto database = db::ActivityDatabase::open(path);
        ASSERT_TRUE(database) << database.error().to_string();
        auto backup = path.parent_path() / c.backup;
        EXPECT_TRUE(capture.contains(Level::Info, "activity_store::db",
                                     "Backed up old DB (v2) to " + base::text::quoted(backup.string())));
        // The new backup holds the old session and still carries version 2, so it is a copy taken
        // before the rebuild.
        EXPECT_EQ(sqlite3_tool(backup, "SELECT id FROM sessions; PRAGMA user_version"), "s1\n2\n");
        EXPECT_EQ(std::filesystem::status(backup).permissions(),
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        // The row 1 written above must still be there; a backup written over this file would have
        // no table first_backup.
        for (const auto& name : c.taken) {
            if (!c.folder) {
                EXPECT_EQ(sqlite3_tool(path.parent_path() / name, "SELECT x FROM first_backup"), "1\n")
                    << name;
            }
        }
        EXPECT_EQ(count(*database, "sessions"), 0);
        EXPECT_EQ(db::read_schema_version(database->lock()), 4);
    }
}

// No table is dropped without a backup of its rows: a backup that cannot
// be written fails the open and leaves the file as it was.
TEST_F(ActivityDatabaseOpen, BackupThatCannotBeWrittenFailsTheOpenAndLeavesTheRowsInPlace) {
    auto path = db_path();
    {
        auto writer = write_old_file(path, 2);
        // Makes the file too large to copy under the limit set below: a million random bytes give
        // two million hex digits. The writer closes right after, so this is in the main file
        // before the limit applies.
        ASSERT_TRUE(writer.execute_batch("UPDATE sessions SET metadata = hex(randomblob(1000000))"));
    }
    base::log::Capture capture("trace");
    // Files may not grow past 1 MiB: what the rebuild writes fits, a copy of
    // the database (2 MB of rows) does not.
    auto ignored = std::signal(SIGXFSZ, SIG_IGN);
    // The signal is ignored because its default action ends the process; with it ignored, a write
    // past the limit fails with an error the store can handle. `ignored` holds the previous
    // handler, to be put back later.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit tight = old;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again without special rights.
    tight.rlim_cur = 1024 * 1024;
    setrlimit(RLIMIT_FSIZE, &tight);
    auto database = db::ActivityDatabase::open(path);
    // The limit holds for the whole process, so it is lifted directly after the open and before
    // any assertion could leave the test early.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, ignored);

    EXPECT_FALSE(database) << "the open went on without a backup";
    // Rows and version are both untouched, so a later open can attempt the same rebuild again.
    EXPECT_EQ(sqlite3_tool(path, "SELECT id FROM sessions; SELECT id FROM activities; PRAGMA user_version"),
              "s1\na1\n2\n");
    auto errors = capture.messages("activity_store::db", Level::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("Could not backup old DB before migration: ")) << errors[0];
    // Together with the rows still in place, this shows that the open stopped ahead of the drop
    // and did not fail somewhere after it.
    EXPECT_FALSE(
        capture.contains(Level::Info, "activity_store::db", "Old tables dropped, recreating schema"));
    // The partly written copy has to be gone too, or it would pass for a usable backup and occupy
    // the name.
    EXPECT_FALSE(std::filesystem::exists(path.parent_path() / "activities.v2.db.bak")) << "half a backup";
}

// The forced rebuild is for versions 1 to 3 only. Any other number, above 4 or below zero, leaves
// the tables in place; missing columns are added and the version is set to 4.
TEST_F(ActivityDatabaseOpen, NewerOrNegativeVersionsKeepTheirRowsAndAreSetBackTo4) {
    for (std::int32_t version : {7, -1}) {
        SCOPED_TRACE(version);
        auto path = m_home / ("v" + std::to_string(version)) / "activities.db";
        {
            auto writer = write_old_file(path, version);
        }
        base::log::Capture capture("trace");
        auto database = db::ActivityDatabase::open(path);
        ASSERT_TRUE(database) << database.error().to_string();
        // An exact comparison, so a backup or drop message would make it fail. The migration lines
        // appear because write_old_file uses the schema batch, which lacks those four columns.
        EXPECT_EQ(db_lines(capture),
                  joined({{opening(path)}, new_file_migrations, {version_set, initialized}}));
        EXPECT_EQ(count(*database, "activities"), 1);
        EXPECT_EQ(db::read_schema_version(database->lock()), 4);
    }
}

// A file of an earlier store that never set user_version: six columns missing.
TEST_F(ActivityDatabaseOpen, LegacyFileGetsItsMissingColumnsInPlace) {
    {
        std::filesystem::create_directories(db_path().parent_path());
        // The version is never set, so SQLite reports 0, which is outside the range that forces a
        // rebuild. The connection closes with the block, before the store opens the file.
        auto legacy = connect(db_path());
        ASSERT_TRUE(legacy.execute_batch(R"(
            CREATE TABLE sessions (id TEXT PRIMARY KEY, sim TEXT NOT NULL DEFAULT 'iracing', track_name TEXT NOT NULL,
                track_config TEXT, track_length REAL, session_type TEXT NOT NULL, car_name TEXT, car_class TEXT,
                series_name TEXT, started_at TEXT NOT NULL, ended_at TEXT, source TEXT NOT NULL, metadata TEXT,
                created_at TEXT DEFAULT CURRENT_TIMESTAMP);
            CREATE TABLE lap_times (id TEXT PRIMARY KEY, session_id TEXT NOT NULL, lap_number INTEGER NOT NULL,
                lap_time REAL, sector1 REAL, sector2 REAL, sector3 REAL, is_valid INTEGER NOT NULL DEFAULT 1,
                position INTEGER, class_position INTEGER, fuel_at_start REAL, tire_compound TEXT,
                pitted INTEGER NOT NULL DEFAULT 0, flags TEXT, replay_frame_start INTEGER, replay_frame_end INTEGER,
                completed_at TEXT, metadata TEXT, created_at TEXT DEFAULT CURRENT_TIMESTAMP,
                UNIQUE(session_id, lap_number));
            INSERT INTO sessions (id, track_name, session_type, started_at, source) VALUES ('s1', 'spa', 'race', 't', 'import');
            INSERT INTO lap_times (id, session_id, lap_number, pitted) VALUES ('l1', 's1', 1, 1);
        )"));
    }
    base::log::Capture capture("trace");
    auto database = open_db();
    // Only the column messages are collected, since the point here is which columns are added and
    // in what order.
    std::vector<std::string> added;
    for (const auto& message : capture.messages("activity_store::db", Level::Info))
        if (message.starts_with("Migrated table"))
            added.push_back(message);
    // Two more than for a new file: this lap_times also lacks is_out_lap and incident_count. The
    // messages follow the order of the migration list, not that of the columns in the table.
    EXPECT_EQ(added, (std::vector<std::string>{
                         "Migrated table 'lap_times': added column 'cloud_synced'",
                         "Migrated table 'lap_times': added column 'is_out_lap'",
                         "Migrated table 'lap_times': added column 'incident_count'",
                         "Migrated table 'sessions': added column 'cloud_id'",
                         "Migrated table 'sessions': added column 'track_display_name'",
                         "Migrated table 'sessions': added column 'track_config_display_name'",
                     }));
    EXPECT_TRUE(capture.contains(Level::Info, "activity_store::db", "Set activity DB schema version to v4"));

    // The lap was stored before the migration. Its pitted value of 1 must survive, while the added
    // columns show their defaults for an existing row.
    auto laps = *db::get_laps(database, "s1");
    ASSERT_EQ(laps.size(), 1u);
    EXPECT_TRUE(laps[0].pitted);
    EXPECT_FALSE(laps[0].is_out_lap);
    EXPECT_EQ(laps[0].incident_count, 0);
    // quote() turns a null into the word NULL; without it the tool would print an empty line,
    // which looks the same as an empty text.
    EXPECT_EQ(
        sqlite3_tool(db_path(), "SELECT cloud_synced FROM lap_times; SELECT quote(cloud_id) FROM sessions"),
        "0\nNULL\n");
    // The star unwraps the result of the query; what remains is optional, so the assertion checks
    // that the session was found before its fields are read.
    auto old = *db::get_session(database, "s1");
    ASSERT_TRUE(old);
    EXPECT_FALSE(old->track_display_name);
    EXPECT_FALSE(old->track_config_display_name);
}

// A migration SQLite refuses ends the open; what ran before it stays.
TEST_F(ActivityDatabaseOpen, RefusedMigrationStopsTheList) {
    // Tables that a migration cannot complete, the expected error text, and the columns the tables
    // should have once the open has failed.
    struct Case {
        std::string name;
        std::string tables;
        std::string error;
        std::string sessions_columns;   // afterwards
        std::string activities_columns; // afterwards, when the table was made here
    };
    // SQLite refuses to add a column with a default such as CURRENT_TIMESTAMP to a table that has
    // rows, so the first case needs its inserted row; the five columns added before the refusal
    // remain. In the second case SQLite compares column names without regard to case, so `sim`
    // clashes with `SIM` at once and neither table changes.
    const std::vector<Case> cases = {
        {"rows without created_at",
         "CREATE TABLE sessions (id TEXT PRIMARY KEY, sim TEXT, track_name TEXT, session_type TEXT,"
         " started_at TEXT, source TEXT, car_class TEXT);"
         "INSERT INTO sessions (id) VALUES ('s1');",
         "Database error: Cannot add a column with non-constant default",
         "id,sim,track_name,session_type,started_at,source,car_class,track_config,track_length,car_name,"
         "series_name,metadata",
         ""},
        {"simulator column in capitals",
         "CREATE TABLE sessions (id TEXT PRIMARY KEY, SIM TEXT, track_name TEXT, session_type TEXT,"
         " started_at TEXT, source TEXT, car_class TEXT);"
         "CREATE TABLE activities (id TEXT PRIMARY KEY, session_id TEXT, category TEXT, activity_type TEXT,"
         " lap INTEGER, session_time REAL, source TEXT, importance INTEGER, involves_player INTEGER);",
         "Database error: duplicate column name: sim",
         "id,SIM,track_name,session_type,started_at,source,car_class",
         "id,session_id,category,activity_type,lap,session_time,source,importance,involves_player"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = m_home / c.name / "activities.db";
        std::filesystem::create_directories(path.parent_path());
        // The connection is a temporary and closes at the end of this statement, ahead of the
        // store's open.
        ASSERT_TRUE(connect(path).execute_batch(c.tables.c_str()));
        auto database = db::ActivityDatabase::open(path);
        ASSERT_FALSE(database);
        EXPECT_EQ(database.error().to_string(), c.error);
        EXPECT_EQ(sqlite3_tool(path, "SELECT group_concat(name, ',') FROM pragma_table_info('sessions')"),
                  c.sessions_columns + "\n");
        // Empty in the case that creates no activities table itself; nothing is compared there.
        if (!c.activities_columns.empty()) {
            EXPECT_EQ(
                sqlite3_tool(path, "SELECT group_concat(name, ',') FROM pragma_table_info('activities')"),
                c.activities_columns + "\n");
        }
    }
}

// Covers the three outcomes of looking up the default path: the folder is created on demand, it
// cannot be created, or there is no data folder to put it in.
TEST_F(ActivityDatabaseOpen, DefaultPathIsInOrbelUnderTheDataFolder) {
    auto path = db::default_db_path();
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, m_home / "Orbel" / "activities.db");
    EXPECT_TRUE(std::filesystem::is_directory(m_home / "Orbel"));

    // This remove deletes only an empty folder, so it relies on the lookup having created the
    // folder and no database in it. A plain file then takes the name, and the folder cannot be
    // made.
    std::filesystem::remove(m_home / "Orbel");
    std::ofstream(m_home / "Orbel") << "a file where the folder belongs";
    auto blocked = db::default_db_path();
    ASSERT_FALSE(blocked);
    // The kind is checked exactly but the text only by its prefix, as the rest is the system's own
    // message.
    EXPECT_EQ(blocked.error().kind(), ActivityStoreError::Kind::Io);
    EXPECT_TRUE(blocked.error().to_string().starts_with("IO error: ")) << blocked.error().to_string();

    // The lambda confines the two overrides to this single call. Both variables have to be unset,
    // because HOME is the fallback when XDG_DATA_HOME is missing.
    auto nowhere = [] {
        test_support::ScopedEnv no_data_home("XDG_DATA_HOME", nullptr);
        test_support::ScopedEnv no_home("HOME", nullptr);
        return db::default_db_path();
    }();
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error().to_string(), "Invalid data: Could not find data directory");
}

} // namespace
