#include "command_bodies.hpp"
#include "kerbwise/database/records/session.hpp"

namespace kerbwise::database::commands {
namespace {

const std::string& select_sessions() {
    static const std::string sql = "SELECT " + column_list(declared_columns<Session>()) + " FROM sessions";
    return sql;
}

} // namespace

base::CommandResult session_db_create_session(DatabaseSlot& database, const CommandArgs& args) {
    return insert_command<Session, "session", "sessions">(database, args);
}

// Only what changes when a session ends is written; the rest of the record
// must still be well formed. A record without an end (a lap's totals) leaves
// an end already written: one that lands after the program ended the session
// (at a reload or at exit) would otherwise open it again for good.
base::CommandResult session_db_update_session(DatabaseSlot& database, const CommandArgs& args) {
    auto session = KW_TRY(args.required<Session>("session"));
    auto lock = KW_TRY(lock_database(database));
    return answer_write(
        lock.connection(),
        "UPDATE sessions SET ended_at = COALESCE(?2, ended_at), total_laps = ?3, best_lap_time = ?4, "
        "average_lap_time = ?5, conditions = ?6 WHERE id = ?1",
        session.id, session.ended_at, session.total_laps, session.best_lap_time, session.average_lap_time,
        session.conditions);
}

base::CommandResult session_db_get_session(DatabaseSlot& database, const CommandArgs& args) {
    auto id = KW_TRY(args.required<std::string>("id"));
    auto lock = KW_TRY(lock_database(database));
    static const std::string sql = select_sessions() + " WHERE id = ?1";
    return answer_optional_row<Session>(lock.connection(), sql, id);
}

base::CommandResult session_db_get_recent_sessions(DatabaseSlot& database, const CommandArgs& args) {
    auto limit = KW_TRY(args.required<std::uint32_t>("limit"));
    auto lock = KW_TRY(lock_database(database));
    static const std::string sql = select_sessions() + " ORDER BY started_at DESC LIMIT ?1";
    return answer_rows<Session>(lock.connection(), sql, limit);
}

base::CommandResult session_db_get_sessions_by_track(DatabaseSlot& database, const CommandArgs& args) {
    auto track_name = KW_TRY(args.required<std::string>("trackName"));
    auto limit = KW_TRY(args.required<std::uint32_t>("limit"));
    auto lock = KW_TRY(lock_database(database));
    static const std::string sql =
        select_sessions() + " WHERE track_name LIKE ?1 ORDER BY started_at DESC LIMIT ?2";
    return answer_rows<Session>(lock.connection(), sql, contains_pattern(track_name), limit);
}

} // namespace kerbwise::database::commands
