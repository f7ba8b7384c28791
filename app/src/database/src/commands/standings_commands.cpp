/*
 * Stores standings snapshots as new rows and reads back those of one session as a JSON array.
 */
#include "command_bodies.hpp"
#include "kerbwise/database/records/standings_snapshot.hpp"

namespace kerbwise::database::commands {

base::CommandResult session_db_save_standings_snapshot(DatabaseSlot& database, const CommandArgs& args) {
    return insert_command<StandingsSnapshot, "snapshot", "standings_snapshots">(database, args);
}

base::CommandResult session_db_get_standings_history(DatabaseSlot& database, const CommandArgs& args) {
    auto session_id = KW_TRY(args.required<std::string>("sessionId"));
    auto lock = KW_TRY(lock_database(database));
    // Ordered by lap number alone, so snapshots of the same lap come in no fixed order among
    // themselves.
    static const std::string sql = "SELECT " + column_list(declared_columns<StandingsSnapshot>()) +
                                   " FROM standings_snapshots WHERE session_id = ?1 ORDER BY lap_number ASC";
    return answer_rows<StandingsSnapshot>(lock.connection(), sql, session_id);
}

} // namespace kerbwise::database::commands
