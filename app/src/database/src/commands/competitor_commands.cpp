#include "command_bodies.hpp"
#include "kerbwise/database/records/session_competitor.hpp"

#include <vector>

namespace kerbwise::database::commands {
namespace {

const std::string& select_competitors() {
    static const std::string sql = "SELECT " + column_list<SessionCompetitor>() + " FROM session_competitors";
    return sql;
}

// One row under its own hold of the lock; a row with the same id is replaced
// whole.
base::CommandResult save_one(Database& database, const SessionCompetitor& competitor) {
    auto lock = KW_TRY(database.lock());
    static const std::string sql =
        insert_statement<SessionCompetitor>("INSERT OR REPLACE INTO", "session_competitors");
    return answer_insert(lock.connection(), sql, competitor);
}

} // namespace

base::CommandResult save_competitor(DatabaseSlot& database, const CommandArgs& args) {
    auto competitor = KW_TRY(args.required<SessionCompetitor>("competitor"));
    Database* open = KW_TRY(database.get());
    return save_one(*open, competitor);
}

// Every element is read before any is written; then one by one, stopping at
// the first failure. Rows saved before it stay: no transaction spans them.
base::CommandResult save_competitors(DatabaseSlot& database, const CommandArgs& args) {
    auto competitors = KW_TRY(args.required<std::vector<SessionCompetitor>>("competitors"));
    Database* open = KW_TRY(database.get());
    for (const SessionCompetitor& competitor : competitors)
        KW_TRY(save_one(*open, competitor));
    return base::answer_null();
}

base::CommandResult get_session_competitors(DatabaseSlot& database, const CommandArgs& args) {
    auto session_id = KW_TRY(args.required<std::string>("sessionId"));
    auto lock = KW_TRY(lock_database(database));
    static const std::string sql =
        select_competitors() + " WHERE session_id = ?1 ORDER BY final_position ASC NULLS LAST";
    return answer_rows<SessionCompetitor>(lock.connection(), sql, session_id);
}

base::CommandResult search_driver_history(DatabaseSlot& database, const CommandArgs& args) {
    auto driver_name = KW_TRY(args.required<std::string>("driverName"));
    auto limit = KW_TRY(args.required<std::uint32_t>("limit"));
    auto lock = KW_TRY(lock_database(database));
    static const std::string sql =
        select_competitors() + " WHERE driver_name LIKE ?1 ORDER BY recorded_at DESC LIMIT ?2";
    return answer_rows<SessionCompetitor>(lock.connection(), sql, contains_pattern(driver_name), limit);
}

// Any failure of the statement answers false; only the missing database and
// a broken lock are errors.
base::CommandResult has_raced_with_driver(DatabaseSlot& database, const CommandArgs& args) {
    auto driver_name = KW_TRY(args.required<std::string>("driverName"));
    auto lock = KW_TRY(lock_database(database));
    auto count = first_value<std::int64_t>(
        lock.connection(),
        "SELECT COUNT(*) FROM session_competitors WHERE driver_name LIKE ?1 AND is_player = 0",
        contains_pattern(driver_name));
    return base::answer(count && count->value_or(0) > 0);
}

} // namespace kerbwise::database::commands
