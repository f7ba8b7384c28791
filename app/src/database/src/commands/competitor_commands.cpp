#include "command_bodies.hpp"
#include "kerbwise/database/records/session_competitor.hpp"

#include <vector>

namespace kerbwise::database::commands {
namespace {

const std::string& select_competitors() {
    static const std::string sql =
        "SELECT " + column_list(declared_columns<SessionCompetitor>()) + " FROM session_competitors";
    return sql;
}

// A row with the same id is replaced whole.
const std::string& save_statement() {
    static const std::string sql =
        insert_statement("session_competitors", declared_columns<SessionCompetitor>(), OnConflict::Replace);
    return sql;
}

} // namespace

base::CommandResult session_db_save_competitor(DatabaseSlot& database, const CommandArgs& args) {
    auto competitor = KW_TRY(args.required<SessionCompetitor>("competitor"));
    auto lock = KW_TRY(lock_database(database));
    return answer_insert(lock.connection(), save_statement(), competitor);
}

// Every element is read before any is written; then all in one transaction:
// a snapshot of the field is stored whole or not at all (the page takes the
// next one seconds later), and one commit costs a sixtieth of sixty.
base::CommandResult session_db_save_competitors(DatabaseSlot& database, const CommandArgs& args) {
    auto competitors = KW_TRY(args.required<std::vector<SessionCompetitor>>("competitors"));
    auto lock = KW_TRY(lock_database(database));
    base::sqlite::Connection& connection = lock.connection();
    KW_TRY(connection.execute_batch("BEGIN IMMEDIATE"));
    auto statement = connection.prepare(save_statement());
    std::expected<void, std::string> saved;
    if (!statement)
        saved = std::unexpected(statement.error().message);
    for (std::size_t i = 0; saved && i < competitors.size(); ++i) {
        saved = bind_row(*statement, declared_row_layout<SessionCompetitor>(), competitors[i]);
        if (saved)
            saved = statement->run();
        statement->reset();
    }
    if (saved)
        saved = connection.execute_batch("COMMIT");
    if (!saved) {
        (void)connection.execute_batch("ROLLBACK");
        return std::unexpected(std::move(saved).error());
    }
    return base::answer_null();
}

base::CommandResult session_db_get_session_competitors(DatabaseSlot& database, const CommandArgs& args) {
    auto session_id = KW_TRY(args.required<std::string>("sessionId"));
    auto lock = KW_TRY(lock_database(database));
    static const std::string sql =
        select_competitors() + " WHERE session_id = ?1 ORDER BY final_position ASC NULLS LAST";
    return answer_rows<SessionCompetitor>(lock.connection(), sql, session_id);
}

// A coaching prompt reads a competitor's recent laps: the driver's rows from
// a lap count on, in the order taken, instead of every row of a field that
// is saved every few seconds of a race.
base::CommandResult session_db_get_driver_snapshots(DatabaseSlot& database, const CommandArgs& args) {
    auto session_id = KW_TRY(args.required<std::string>("sessionId"));
    auto driver_id = KW_TRY(args.required<std::string>("driverId"));
    auto from_lap = KW_TRY(args.required<std::int64_t>("fromLap"));
    auto lock = KW_TRY(lock_database(database));
    static const std::string sql = select_competitors() +
                                   " WHERE session_id = ?1 AND driver_id = ?2 AND laps_completed >= ?3"
                                   " ORDER BY recorded_at ASC";
    return answer_rows<SessionCompetitor>(lock.connection(), sql, session_id, driver_id, from_lap);
}

base::CommandResult session_db_search_driver_history(DatabaseSlot& database, const CommandArgs& args) {
    auto driver_name = KW_TRY(args.required<std::string>("driverName"));
    auto limit = KW_TRY(args.required<std::uint32_t>("limit"));
    auto lock = KW_TRY(lock_database(database));
    static const std::string sql =
        select_competitors() + " WHERE driver_name LIKE ?1 ORDER BY recorded_at DESC LIMIT ?2";
    return answer_rows<SessionCompetitor>(lock.connection(), sql, contains_pattern(driver_name), limit);
}

// Any failure of the statement answers false; only the missing database and
// a broken lock are errors.
base::CommandResult session_db_has_raced_with_driver(DatabaseSlot& database, const CommandArgs& args) {
    auto driver_name = KW_TRY(args.required<std::string>("driverName"));
    auto lock = KW_TRY(lock_database(database));
    auto count = first_value<std::int64_t>(
        lock.connection(),
        "SELECT COUNT(*) FROM session_competitors WHERE driver_name LIKE ?1 AND is_player = 0",
        contains_pattern(driver_name));
    return base::answer(count && count->value_or(0) > 0);
}

} // namespace kerbwise::database::commands
