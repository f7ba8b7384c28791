/*
 * Stores incidents and reads them back by session, by recency or by the driver involved. The three
 * readers extend one shared SELECT with their own condition and order, then let answer_rows turn
 * the rows into a JSON array.
 */
#include "command_bodies.hpp"
#include "kerbwise/database/records/incident.hpp"

namespace kerbwise::database::commands {
namespace {

// The columns come from the record's own declaration, as does the layout answer_rows reads them
// by; "SELECT *" would follow the table's column order instead. The text is built at the first
// call and then reused.
const std::string& select_incidents() {
    static const std::string sql = "SELECT " + column_list(declared_columns<Incident>()) + " FROM incidents";
    return sql;
}

} // namespace

base::CommandResult session_db_record_incident(DatabaseSlot& database, const CommandArgs& args) {
    return insert_command<Incident, "incident", "incidents">(database, args);
}

base::CommandResult session_db_get_session_incidents(DatabaseSlot& database, const CommandArgs& args) {
    auto session_id = KW_TRY(args.required<std::string>("sessionId"));
    auto lock = KW_TRY(lock_database(database));
    static const std::string sql = select_incidents() + " WHERE session_id = ?1 ORDER BY recorded_at ASC";
    // A session without incidents, or an unknown one, gives an empty array.
    return answer_rows<Incident>(lock.connection(), sql, session_id);
}

base::CommandResult session_db_get_recent_incidents(DatabaseSlot& database, const CommandArgs& args) {
    auto limit = KW_TRY(args.required<std::uint32_t>("limit"));
    auto lock = KW_TRY(lock_database(database));
    // Sorting happens before the limit, so the newest incidents are the ones kept; a limit of 0
    // gives an empty array.
    static const std::string sql = select_incidents() + " ORDER BY recorded_at DESC LIMIT ?1";
    return answer_rows<Incident>(lock.connection(), sql, limit);
}

// An incident without an involved driver never matches.
base::CommandResult session_db_get_driver_incidents(DatabaseSlot& database, const CommandArgs& args) {
    auto driver_name = KW_TRY(args.required<std::string>("driverName"));
    auto limit = KW_TRY(args.required<std::uint32_t>("limit"));
    auto lock = KW_TRY(lock_database(database));
    static const std::string sql =
        select_incidents() + " WHERE involved_driver LIKE ?1 ORDER BY recorded_at DESC LIMIT ?2";
    return answer_rows<Incident>(lock.connection(), sql, contains_pattern(driver_name), limit);
}

} // namespace kerbwise::database::commands
