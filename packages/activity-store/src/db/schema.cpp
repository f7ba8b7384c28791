/*
 * Brings an activity database to the current schema: creates missing tables and indexes, adds
 * missing columns and records the version in SQLite's user_version. A store with a recorded
 * version above 0 but below the current one is instead copied to a backup beside it, has its
 * tables dropped and is built anew. Other stores keep their rows. init_schema chooses the path and
 * the other functions are its steps. The version is written last, so a run that stops early is
 * taken up again by the next one.
 */
#include "activity_store/db/schema.hpp"

#include "activity_store/db/row_rules.hpp"
#include "base/expected.hpp"
#include "base/text.hpp"
#include "db_log.hpp"
#include "platform/private_files.hpp"

#include <array>
#include <fmt/format.h>

namespace activity_store::db {

// Each statement has IF NOT EXISTS, so the batch can run again on a store that has these tables.
// For the same reason an edit to a table here doesn't reach one that exists: a new column also
// needs an entry in column_migrations. The UNIQUE pair in lap_times is the conflict target of
// upsert_lap and can't be removed alone. In telemetry_files, rows with a NULL lap don't clash with
// each other, as SQLite treats NULLs as distinct.
const char* const schema_batch = R"sql(
CREATE TABLE IF NOT EXISTS sessions (
    id TEXT PRIMARY KEY,
    sim TEXT NOT NULL DEFAULT 'iracing',
    track_name TEXT NOT NULL,
    track_config TEXT,
    track_length REAL,
    session_type TEXT NOT NULL,
    car_name TEXT,
    car_class TEXT,
    series_name TEXT,
    started_at TEXT NOT NULL,
    ended_at TEXT,
    source TEXT NOT NULL,
    metadata TEXT,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS activities (
    id TEXT PRIMARY KEY,
    session_id TEXT NOT NULL,
    category TEXT NOT NULL,
    activity_type TEXT NOT NULL,
    timestamp INTEGER NOT NULL,
    session_time REAL NOT NULL,
    lap INTEGER NOT NULL,
    track_position REAL,
    replay_frame INTEGER,
    description TEXT NOT NULL,
    importance INTEGER NOT NULL DEFAULT 1,
    involves_player INTEGER NOT NULL DEFAULT 0,
    source TEXT NOT NULL,
    data TEXT NOT NULL,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (session_id) REFERENCES sessions(id) ON DELETE CASCADE
);
CREATE TABLE IF NOT EXISTS lap_times (
    id TEXT PRIMARY KEY,
    session_id TEXT NOT NULL,
    lap_number INTEGER NOT NULL,
    lap_time REAL,
    sector1 REAL,
    sector2 REAL,
    sector3 REAL,
    is_valid INTEGER NOT NULL DEFAULT 1,
    position INTEGER,
    class_position INTEGER,
    fuel_at_start REAL,
    tire_compound TEXT,
    pitted INTEGER NOT NULL DEFAULT 0,
    is_out_lap INTEGER NOT NULL DEFAULT 0,
    incident_count INTEGER NOT NULL DEFAULT 0,
    flags TEXT,
    replay_frame_start INTEGER,
    replay_frame_end INTEGER,
    completed_at TEXT,
    metadata TEXT,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (session_id) REFERENCES sessions(id) ON DELETE CASCADE,
    UNIQUE(session_id, lap_number)
);
CREATE TABLE IF NOT EXISTS telemetry_files (
    id TEXT PRIMARY KEY,
    session_id TEXT NOT NULL,
    lap INTEGER,
    file_path TEXT NOT NULL,
    file_size INTEGER NOT NULL,
    sample_count INTEGER NOT NULL,
    start_time REAL NOT NULL,
    end_time REAL NOT NULL,
    start_frame INTEGER,
    end_frame INTEGER,
    source TEXT NOT NULL,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (session_id) REFERENCES sessions(id) ON DELETE CASCADE,
    UNIQUE(session_id, lap)
);
CREATE TABLE IF NOT EXISTS coordinator (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL,
    updated_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_sessions_started ON sessions(started_at DESC);
CREATE INDEX IF NOT EXISTS idx_sessions_source ON sessions(source);
CREATE INDEX IF NOT EXISTS idx_sessions_track ON sessions(track_name);
CREATE INDEX IF NOT EXISTS idx_sessions_sim ON sessions(sim);
CREATE INDEX IF NOT EXISTS idx_sessions_car_class ON sessions(car_class) WHERE car_class IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_activities_session ON activities(session_id);
CREATE INDEX IF NOT EXISTS idx_activities_category ON activities(category);
CREATE INDEX IF NOT EXISTS idx_activities_type ON activities(activity_type);
CREATE INDEX IF NOT EXISTS idx_activities_lap ON activities(lap);
CREATE INDEX IF NOT EXISTS idx_activities_session_time ON activities(session_time);
CREATE INDEX IF NOT EXISTS idx_activities_source ON activities(source);
CREATE INDEX IF NOT EXISTS idx_activities_importance ON activities(importance);
CREATE INDEX IF NOT EXISTS idx_activities_player ON activities(involves_player) WHERE involves_player = 1;
CREATE INDEX IF NOT EXISTS idx_laps_session ON lap_times(session_id);
CREATE INDEX IF NOT EXISTS idx_laps_number ON lap_times(session_id, lap_number);
CREATE INDEX IF NOT EXISTS idx_laps_valid ON lap_times(session_id, is_valid) WHERE is_valid = 1;
CREATE INDEX IF NOT EXISTS idx_laps_time ON lap_times(lap_time) WHERE lap_time IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_telemetry_files_session ON telemetry_files(session_id);
CREATE INDEX IF NOT EXISTS idx_telemetry_files_lap ON telemetry_files(session_id, lap);
CREATE INDEX IF NOT EXISTS idx_telemetry_files_time ON telemetry_files(session_id, start_time, end_time);
CREATE INDEX IF NOT EXISTS idx_laps_session_valid_time ON lap_times(session_id, is_valid, lap_time)
    WHERE is_valid = 1 AND lap_time IS NOT NULL;
CREATE INDEX IF NOT EXISTS idx_activities_session_category ON activities(session_id, category);
CREATE INDEX IF NOT EXISTS idx_activities_session_lap_time ON activities(session_id, lap, session_time);
)sql";

namespace {

// The parts of one "ALTER TABLE ... ADD COLUMN ..." statement, pasted in as they stand, so they
// must be fixed text.
struct ColumnMigration {
    std::string_view table;
    std::string_view column;
    // The type with its constraints. A NOT NULL column needs a default other than NULL here, or
    // SQLite refuses to add it.
    std::string_view definition;
};

// Columns that earlier stores lacked, and the four that version 4 gains only here.
constexpr std::array<ColumnMigration, 24> column_migrations = {{
    {"sessions", "sim", "TEXT NOT NULL DEFAULT 'iracing'"},
    {"sessions", "track_config", "TEXT"},
    {"sessions", "track_length", "REAL"},
    {"sessions", "car_name", "TEXT"},
    {"sessions", "car_class", "TEXT"},
    {"sessions", "series_name", "TEXT"},
    {"sessions", "metadata", "TEXT"},
    {"sessions", "created_at", "TEXT DEFAULT CURRENT_TIMESTAMP"},
    {"activities", "replay_frame", "INTEGER"},
    {"activities", "importance", "INTEGER NOT NULL DEFAULT 1"},
    {"activities", "involves_player", "INTEGER NOT NULL DEFAULT 0"},
    {"activities", "source", "TEXT NOT NULL DEFAULT 'import'"},
    {"activities", "data", "TEXT NOT NULL DEFAULT '{}'"},
    {"activities", "created_at", "TEXT DEFAULT CURRENT_TIMESTAMP"},
    {"lap_times", "metadata", "TEXT"},
    {"lap_times", "created_at", "TEXT DEFAULT CURRENT_TIMESTAMP"},
    {"lap_times", "cloud_synced", "INTEGER NOT NULL DEFAULT 0"},
    {"lap_times", "is_out_lap", "INTEGER NOT NULL DEFAULT 0"},
    {"lap_times", "incident_count", "INTEGER NOT NULL DEFAULT 0"},
    {"sessions", "cloud_id", "TEXT"},
    {"sessions", "track_display_name", "TEXT"},
    {"sessions", "track_config_display_name", "TEXT"},
    {"telemetry_files", "source", "TEXT NOT NULL DEFAULT 'import'"},
    {"telemetry_files", "created_at", "TEXT DEFAULT CURRENT_TIMESTAMP"},
}};

// The tables that refer to sessions go first. With foreign keys on, dropping sessions deletes its
// rows beforehand, and that would cascade through tables still present.
constexpr const char* drop_batch = "DROP TABLE IF EXISTS telemetry_files;"
                                   "DROP TABLE IF EXISTS activities;"
                                   "DROP TABLE IF EXISTS lap_times;"
                                   "DROP TABLE IF EXISTS sessions;"
                                   "DROP TABLE IF EXISTS coordinator;";

// The backups beside the database: `activities.db` gives `activities.v{N}.db.bak`,
// and where earlier backups hold that name, `activities.v{N}.db.bak.1`, `.2`, ...
std::filesystem::path backup_path(const std::filesystem::path& path, std::int32_t version, int earlier) {
    // replace_extension changes the path it is called on, hence the temporary copy, and it adds
    // the leading dot itself. Version 3 turns `activities.db` into `activities.v3.db.bak`.
    std::filesystem::path first =
        std::filesystem::path(path).replace_extension(fmt::format("v{}.db.bak", version));
    return earlier == 0 ? first : std::filesystem::path(fmt::format("{}.{}", first.string(), earlier));
}

// Bounds the search for a free name: the plain one, then the suffixes .1 to .999. When all are
// taken, the backup fails with file_exists and the old tables stay.
constexpr int backup_names = 1000;

// The first free backup name, taken at once as an empty file of the user's
// alone: an earlier backup is never written over, and the copy gets the
// database's mode.
StoreResult<std::filesystem::path> take_backup_path(const std::filesystem::path& path, std::int32_t version) {
    for (int earlier = 0; earlier < backup_names; ++earlier) {
        std::filesystem::path backup = backup_path(path, version, earlier);
        // Creating the file is itself the test for a free name. A separate check beforehand would
        // leave a gap in which another process could take it.
        auto created = platform::create_new_private_file(backup);
        if (created)
            return backup;
        // Only a taken name is worth another try; a missing folder or a denied permission would
        // fail the same way under the next name.
        if (created.error() != std::errc::file_exists)
            return std::unexpected(created.error());
    }
    return std::unexpected(std::make_error_code(std::errc::file_exists));
}

// A copy of every committed row, through SQLite itself: a copy of the main
// file alone would miss commits still in the write-ahead log. A copy that
// fails is removed: only a whole one is a backup.
StoreResult<std::filesystem::path> back_up(const LockedConnection& connection,
                                           const std::filesystem::path& path, std::int32_t version) {
    std::filesystem::path backup = KW_TRY(take_backup_path(path, version));
    // Called on the spot, so that a failure to prepare, bind or run ends up in one result and the
    // cleanup below covers all three.
    auto copied = [&]() -> StoreResult<void> {
        // VACUUM INTO accepts an existing target only if it is empty, which is how
        // take_backup_path leaves it. It also fails inside a transaction, so none may be open on
        // this connection.
        auto statement = KW_TRY(connection->prepare("VACUUM INTO ?1"));
        KW_TRY(statement.bind(1, std::string_view(backup.native())));
        return statement.run();
    }();
    if (!copied) {
        // An error from the removal is dropped, so that the caller sees why the copy failed.
        std::error_code ignored;
        std::filesystem::remove(backup, ignored);
        return std::unexpected(std::move(copied.error()));
    }
    return backup;
}

// The log line follows the write, so it appears only when the version has really been set.
StoreResult<void> set_version_logged(const LockedConnection& connection) {
    KW_TRY(set_schema_version(connection));
    db_log.info("Set activity DB schema version to v{}", schema_version);
    return {};
}

// The old rows are not carried into the new tables; they remain only in the backup. If a step
// after the drop fails, the old version number is still in place, so the next init_schema comes
// here again, finds the first backup name taken and moves on to the next suffix.
StoreResult<void> rebuild_outdated(const LockedConnection& connection, const std::filesystem::path& path,
                                   std::int32_t version) {
    // No table is dropped without a backup of its rows.
    auto backup = back_up(connection, path, version);
    if (!backup) {
        db_log.error("Could not backup old DB before migration: {}", backup.error().detail());
        return std::unexpected(std::move(backup.error()));
    }
    db_log.info("Backed up old DB (v{}) to {}", version, base::text::quoted(backup->string()));
    db_log.info("Activity DB schema v{} is outdated (current: v{}), dropping tables for forced migration",
                version, schema_version);
    KW_TRY(connection->execute_batch(drop_batch));
    db_log.info("Old tables dropped, recreating schema");
    KW_TRY(connection->execute_batch(schema_batch));
    // Freshly made tables need this as well: cloud_synced, cloud_id, track_display_name and
    // track_config_display_name are in the migration list but not in schema_batch.
    KW_TRY(run_column_migrations(connection));
    return set_version_logged(connection);
}

} // namespace

// Gives nothing when the statement can't be prepared, stepped or read. A database whose version
// was never set is not such a case: SQLite reports 0 for it.
std::optional<std::int32_t> read_schema_version(const LockedConnection& connection) {
    auto statement = connection->prepare("PRAGMA user_version");
    if (!statement)
        return std::nullopt;
    auto row = statement->step();
    // Two layers are tested: the step itself may fail, or it may succeed and report that there is
    // no row.
    if (!row || !*row)
        return std::nullopt;
    auto version = base::sqlite::read_i32(*statement, 0, db::store_rows);
    return version ? std::optional(*version) : std::nullopt;
}

StoreResult<void> set_schema_version(const LockedConnection& connection) {
    return connection->execute_batch(fmt::format("PRAGMA user_version = {}", schema_version).c_str());
}

// Can be repeated freely, because a column that is already there ends the call without a change.
// The table itself must exist: for an unknown one table_info returns no rows, and the ALTER then
// fails.
StoreResult<void> add_column_if_missing(const LockedConnection& connection, std::string_view table,
                                        std::string_view column, std::string_view definition) {
    {
        // The inner scope ends this statement before the ALTER below, so that no read of the
        // table's columns is still open while the table changes.
        auto columns = KW_TRY(connection->prepare(fmt::format("PRAGMA table_info({})", table)));
        while (KW_TRY(columns.step()))
            if (KW_TRY(base::sqlite::read_text(columns, 1, db::store_rows)) == column)
                return {};
    }
    KW_TRY(connection->execute_batch(
        fmt::format("ALTER TABLE {} ADD COLUMN {} {}", table, column, definition).c_str()));
    db_log.info("Migrated table '{}': added column '{}'", table, column);
    return {};
}

// Stops at the first failure. Columns added before it are found in place on the next run and
// skipped.
StoreResult<void> run_column_migrations(const LockedConnection& connection) {
    for (const auto& migration : column_migrations)
        KW_TRY(add_column_if_missing(connection, migration.table, migration.column, migration.definition));
    return {};
}

StoreResult<void> init_schema(const LockedConnection& connection, const std::filesystem::path& path) {
    // SQLite keeps this setting per connection and not in the file, so it has to be made on each
    // one. Without it the ON DELETE CASCADE clauses have no effect unless SQLite was built with
    // foreign keys on by default.
    KW_TRY(connection->execute_batch("PRAGMA foreign_keys = ON;"));
    // A version that can't be read counts as 0, which leads to the branch that drops nothing.
    std::int32_t version = read_schema_version(connection).value_or(0);
    // Version 0 means a new file or one whose version was never set. It takes the else branch, so
    // tables it may already have are completed and not dropped. The same branch serves a store at
    // the current version or above.
    if (version > 0 && version < schema_version) {
        KW_TRY(rebuild_outdated(connection, path, version));
    } else {
        KW_TRY(connection->execute_batch(schema_batch));
        KW_TRY(run_column_migrations(connection));
        // A store that is already current skips the write and its log line. An unreadable version
        // compares unequal to any number, so it is set again.
        if (read_schema_version(connection) != schema_version)
            KW_TRY(set_version_logged(connection));
    }
    db_log.debug("Activity database schema initialized");
    return {};
}

} // namespace activity_store::db
