/*
 * Saves activity events and finds them again by session and type or by closeness to a moment. Each
 * search reads its arguments first, then takes the database lock and keeps it while the rows are
 * fetched, so a bad argument is reported before the database is touched. Caller values reach SQL
 * only as bound parameters, and time arithmetic saturates so that extreme arguments still give a
 * usable window.
 */
#include "command_bodies.hpp"
#include "kerbwise/database/records/activity_event.hpp"

#include <limits>

namespace kerbwise::database::commands {
namespace {

constexpr std::int64_t default_window_ms = 5000;

// Built on first use and kept for the whole run, so the returned reference stays valid. The column
// list comes from the record's fields, which keeps it in step with how rows are read.
const std::string& select_events() {
    static const std::string sql =
        "SELECT " + column_list(declared_columns<ActivityEvent>()) + " FROM activity_events";
    return sql;
}

// Saturates instead of wrapping: a window past the 64-bit range reaches its end.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    // A sum overflows only when both operands have the same sign, so the sign of b tells which end
    // was passed.
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t saturating_subtract(std::int64_t a, std::int64_t b) {
    std::int64_t difference = 0;
    if (!__builtin_sub_overflow(a, b, &difference))
        return difference;
    // Subtracting a negative can only overflow upwards, hence the reversed test.
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t saturating_multiply(std::int64_t a, std::int64_t b) {
    std::int64_t product = 0;
    if (!__builtin_mul_overflow(a, b, &product))
        return product;
    // Zero never overflows, so the signs alone decide: 10^16 times 1000 passes the upper end and
    // gives the maximum.
    return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min()
                              : std::numeric_limits<std::int64_t>::max();
}

} // namespace

base::CommandResult session_db_save_activity_event(DatabaseSlot& database, const CommandArgs& args) {
    return insert_command<ActivityEvent, "event", "activity_events">(database, args);
}

// Both filters compare exactly; an empty text is a filter too.
base::CommandResult session_db_get_activity_events_by_type(DatabaseSlot& database, const CommandArgs& args) {
    auto session_id = KW_TRY(args.optional<std::string>("sessionId"));
    auto event_type = KW_TRY(args.optional<std::string>("eventType"));
    // Unsigned on purpose of the SQL below: SQLite takes a negative LIMIT as no limit, while 0
    // returns no rows.
    auto limit = KW_TRY(args.required<std::uint32_t>("limit"));
    auto lock = KW_TRY(lock_database(database));
    base::sqlite::Connection& connection = lock.connection();
    const std::string& select = select_events();
    // The parameter numbers shift with the filters in use, so the limit is ?3, ?2 or ?1, and the
    // values must be passed in that same order.
    if (session_id && event_type) {
        static const std::string sql =
            select + " WHERE session_id = ?1 AND event_type = ?2 ORDER BY recorded_at DESC LIMIT ?3";
        return answer_rows<ActivityEvent>(connection, sql, *session_id, *event_type, limit);
    }
    if (session_id) {
        static const std::string sql = select + " WHERE session_id = ?1 ORDER BY recorded_at DESC LIMIT ?2";
        return answer_rows<ActivityEvent>(connection, sql, *session_id, limit);
    }
    if (event_type) {
        static const std::string sql = select + " WHERE event_type = ?1 ORDER BY recorded_at DESC LIMIT ?2";
        return answer_rows<ActivityEvent>(connection, sql, *event_type, limit);
    }
    static const std::string sql = select + " ORDER BY recorded_at DESC LIMIT ?1";
    return answer_rows<ActivityEvent>(connection, sql, limit);
}

// The session's events within ±rangeSeconds (5 s when not given) of the
// moment, both ends included; a negative range finds nothing.
base::CommandResult session_db_get_events_around_time(DatabaseSlot& database, const CommandArgs& args) {
    auto session_id = KW_TRY(args.required<std::string>("sessionId"));
    auto timestamp = KW_TRY(args.required<std::int64_t>("timestamp"));
    auto range_seconds = KW_TRY(args.optional<std::int64_t>("rangeSeconds"));
    auto lock = KW_TRY(lock_database(database));
    // Seconds become milliseconds to match recorded_at. With timestamp 60000, a range of 10
    // searches 50000 to 70000; a range of -1 gives 61000 to 59000, which BETWEEN never matches.
    std::int64_t window = range_seconds ? saturating_multiply(*range_seconds, 1000) : default_window_ms;
    // Oldest first and without a LIMIT, unlike the search by type.
    static const std::string sql =
        select_events() + " WHERE session_id = ?1 AND recorded_at BETWEEN ?2 AND ?3 ORDER BY recorded_at ASC";
    return answer_rows<ActivityEvent>(lock.connection(), sql, session_id,
                                      saturating_subtract(timestamp, window),
                                      saturating_add(timestamp, window));
}

} // namespace kerbwise::database::commands
