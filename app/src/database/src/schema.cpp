/*
 * Holds the database's tables and indexes as SQL texts and runs them in order on a given
 * connection. Each text says IF NOT EXISTS, so the same run serves a new database and an existing
 * one. For the same reason an edited column list does not reach a table that already exists; that
 * takes a separate ALTER TABLE. The tables come first because an index needs its table, and
 * sessions leads because other tables refer to it through session_id.
 */
#include "schema.hpp"

#include "base/expected.hpp"
#include "base/sqlite/statement.hpp"

#include <array>

namespace kerbwise::database {
namespace {

// The tables in creation order, then the indexes. Times are INTEGER milliseconds since the epoch,
// lap times REAL seconds. Column order matters: the assistant's queries see it through SELECT *.
constexpr std::array<std::string_view, 20> statements = {
    "CREATE TABLE IF NOT EXISTS sessions ("
    "id TEXT PRIMARY KEY, "
    "sim TEXT NOT NULL, "
    "track_name TEXT NOT NULL, "
    "car_name TEXT NOT NULL, "
    "session_type TEXT NOT NULL DEFAULT 'practice', "
    "started_at INTEGER NOT NULL, "
    "ended_at INTEGER, "
    "total_laps INTEGER DEFAULT 0, "
    "best_lap_time REAL, "
    "average_lap_time REAL, "
    "conditions TEXT)",

    "CREATE TABLE IF NOT EXISTS laps ("
    "id TEXT PRIMARY KEY, "
    "session_id TEXT NOT NULL, "
    "lap_number INTEGER NOT NULL, "
    "lap_time REAL NOT NULL, "
    "sectors TEXT, "
    "valid INTEGER DEFAULT 1, "
    "fuel_used REAL, "
    "tire_wear TEXT, "
    "recorded_at INTEGER NOT NULL, "
    "FOREIGN KEY (session_id) REFERENCES sessions(id))",

    "CREATE TABLE IF NOT EXISTS telemetry_snapshots ("
    "id TEXT PRIMARY KEY, "
    "session_id TEXT NOT NULL, "
    "lap_number INTEGER NOT NULL, "
    "lap_distance REAL NOT NULL, "
    "speed REAL NOT NULL, "
    "throttle REAL NOT NULL, "
    "brake REAL NOT NULL, "
    "steering REAL NOT NULL, "
    "gear INTEGER NOT NULL, "
    "rpm REAL NOT NULL, "
    "tire_temps TEXT, "
    "recorded_at INTEGER NOT NULL, "
    "FOREIGN KEY (session_id) REFERENCES sessions(id))",

    "CREATE TABLE IF NOT EXISTS chat_messages ("
    "id TEXT PRIMARY KEY, "
    "conversation_id TEXT, "
    "role TEXT NOT NULL, "
    "content TEXT NOT NULL, "
    "track_context TEXT, "
    "car_context TEXT, "
    "session_context TEXT, "
    "created_at INTEGER NOT NULL)",

    // External content, no triggers: saving a message adds its entry itself.
    "CREATE VIRTUAL TABLE IF NOT EXISTS chat_messages_fts USING fts5(content, track_context, car_context, "
    "content='chat_messages', content_rowid='rowid')",

    "CREATE TABLE IF NOT EXISTS session_competitors ("
    "id TEXT PRIMARY KEY, "
    "session_id TEXT NOT NULL, "
    "driver_id TEXT NOT NULL, "
    "driver_name TEXT NOT NULL, "
    "car_idx INTEGER NOT NULL, "
    "car_name TEXT NOT NULL, "
    "car_class TEXT, "
    "car_number TEXT, "
    "team_name TEXT, "
    "country TEXT, "
    "is_player INTEGER DEFAULT 0, "
    "final_position INTEGER, "
    "class_position INTEGER, "
    "best_lap_time REAL, "
    "last_lap_time REAL, "
    "laps_completed INTEGER DEFAULT 0, "
    "incidents INTEGER, "
    "irating INTEGER, "
    "safety_rating REAL, "
    "license_level TEXT, "
    "recorded_at INTEGER NOT NULL, "
    "FOREIGN KEY (session_id) REFERENCES sessions(id))",

    "CREATE TABLE IF NOT EXISTS standings_snapshots ("
    "id TEXT PRIMARY KEY, "
    "session_id TEXT NOT NULL, "
    "lap_number INTEGER NOT NULL, "
    "standings_json TEXT NOT NULL, "
    "recorded_at INTEGER NOT NULL, "
    "FOREIGN KEY (session_id) REFERENCES sessions(id))",

    "CREATE TABLE IF NOT EXISTS incidents ("
    "id TEXT PRIMARY KEY, "
    "session_id TEXT NOT NULL, "
    "lap_number INTEGER NOT NULL, "
    "incident_type TEXT NOT NULL, "
    "involved_driver TEXT, "
    "track_position REAL, "
    "recorded_at INTEGER NOT NULL, "
    "FOREIGN KEY (session_id) REFERENCES sessions(id))",

    "CREATE TABLE IF NOT EXISTS activity_events ("
    "id TEXT PRIMARY KEY, "
    "session_id TEXT NOT NULL, "
    "lap_number INTEGER NOT NULL, "
    "track_pct REAL NOT NULL, "
    "event_type TEXT NOT NULL, "
    "severity TEXT NOT NULL DEFAULT 'info', "
    "description TEXT NOT NULL, "
    "context_json TEXT NOT NULL DEFAULT '{}', "
    "recorded_at INTEGER NOT NULL, "
    "FOREIGN KEY (session_id) REFERENCES sessions(id))",

    "CREATE INDEX IF NOT EXISTS idx_sessions_track ON sessions(track_name)",
    "CREATE INDEX IF NOT EXISTS idx_laps_session ON laps(session_id)",
    "CREATE INDEX IF NOT EXISTS idx_telemetry_session ON telemetry_snapshots(session_id)",
    "CREATE INDEX IF NOT EXISTS idx_chat_track ON chat_messages(track_context)",
    "CREATE INDEX IF NOT EXISTS idx_competitors_session ON session_competitors(session_id)",
    "CREATE INDEX IF NOT EXISTS idx_competitors_driver ON session_competitors(driver_name)",
    "CREATE INDEX IF NOT EXISTS idx_standings_session ON standings_snapshots(session_id)",
    "CREATE INDEX IF NOT EXISTS idx_incidents_session ON incidents(session_id)",
    "CREATE INDEX IF NOT EXISTS idx_activity_events_session ON activity_events(session_id)",
    "CREATE INDEX IF NOT EXISTS idx_activity_events_type ON activity_events(event_type)",
    "CREATE INDEX IF NOT EXISTS idx_activity_events_time ON activity_events(recorded_at)",
};

} // namespace

// Can be called again after a failure, since what exists is passed over. If the tenth statement
// fails, the nine tables before it stay, and the next call passes them and tries the tenth again.
// Database::open calls this under its lock, before it switches the journal to WAL.
std::expected<void, std::string> create_schema(base::sqlite::Connection& connection) {
    // Runs in array order, so a new table goes ahead of its indexes. The array size is written out
    // as 20, for 9 tables and 11 indexes, and has to grow with each new text. A size larger than
    // the list would leave empty texts at the end, and these would be prepared here too.
    for (std::string_view sql : statements) {
        // Compiled one at a time, just before it runs: on a new database CREATE INDEX cannot
        // compile until its table exists, so preparing all the texts in advance would fail.
        auto statement = KW_TRY(connection.prepare(sql));
        // Preparing a CREATE changes nothing yet; the table or index appears when the statement
        // runs. The statement object ends with each pass, before the next text is prepared.
        KW_TRY(statement.run());
    }
    return {};
}

} // namespace kerbwise::database
