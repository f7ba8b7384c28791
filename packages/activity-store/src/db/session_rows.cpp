/*
 * Stores, reads and removes race sessions in the sessions table. The column layouts at the top
 * drive both the SQL text and the mapping between rows and records, so a query and its reader must
 * share one layout. The paged listings go through one helper that binds limit and offset, while
 * ending a session reads the row and writes it back whole. Query texts are built once, on first
 * use, and each database operation holds the connection's lock while its statements run.
 */
#include "activity_store/db/session_rows.hpp"

#include "activity_store/db/listing.hpp"
#include "activity_store/db/row_rules.hpp"
#include "activity_store/db/transaction.hpp"
#include "base/expected.hpp"
#include "base/sqlite/row_mapping.hpp"
#include "db_log.hpp"
#include "write_row.hpp"

#include <fmt/format.h>

namespace activity_store::db {
namespace {

// The two display names came later to the table, after every other column.
constexpr auto session_row = base::sqlite::row_layout<RaceSession>(
    "id", "sim", "track_name", "track_config", "track_length", "session_type", "car_name", "car_class",
    "series_name", "started_at", "ended_at", "source", "metadata", "track_display_name",
    "track_config_display_name");
// Fails the build when RaceSession gains a field that the layout doesn't name, which would
// otherwise be dropped silently on reads and writes.
static_assert(session_row.covers_every_field());

// Zero-based result column of the count: the thirteen columns from id to metadata take 0 to 12, so
// the count is at 13. Inserting a column before it means changing this number, and the assertion
// on the name below catches a mismatch at compile time.
constexpr int activity_count_position = 13;
constexpr auto counted_session_row = base::sqlite::row_layout<RaceSession>(
    "id", "sim", "track_name", "track_config", "track_length", "session_type", "car_name", "car_class",
    "series_name", "started_at", "ended_at", "source", "metadata", "activity_count", "track_display_name",
    "track_config_display_name");
static_assert(counted_session_row.covers_every_field());
static_assert(counted_session_row.columns[activity_count_position] == "activity_count");

// Ends after the table name so that callers can append their own WHERE or ORDER BY clause.
const std::string& select_sessions_sql() {
    static const std::string sql =
        fmt::format("SELECT {} FROM sessions", base::sqlite::column_list(session_row.columns));
    return sql;
}

// Expects SQL that takes the limit as ?1 and the offset as ?2. With limit 20 and offset 40 it
// returns at most 20 rows, starting at the 41st; an offset past the end gives an empty list.
template <class Read>
auto list_with_limit(const ActivityDatabase& database, const std::string& sql, std::int32_t limit,
                     std::int32_t offset, Read read)
    -> StoreResult<
        std::vector<typename std::invoke_result_t<Read&, const base::sqlite::Statement&>::value_type>> {
    // Declared before the statement, so on every return the statement is destroyed first, while
    // the connection is still locked.
    auto connection = database.lock();
    auto statement = KW_TRY(connection->prepare(sql));
    // SQLite integers are 64-bit, hence the widening. SQLite takes a negative limit as no upper
    // bound.
    KW_TRY(statement.bind_all(std::int64_t{limit}, std::int64_t{offset}));
    return collect_rows(statement, read);
}

} // namespace

// Walks the counted layout so that the select list has the same order as the positions its reader
// uses. The count isn't a stored column, so its name is replaced by a subquery over activities; a
// session without activities still gets a row, with count 0.
const std::string& list_sessions_with_counts_sql() {
    static const std::string sql = [] {
        std::string columns;
        for (std::string_view column : counted_session_row.columns) {
            if (!columns.empty())
                columns += ", ";
            // The alias s ties the subquery to the outer row; without it the inner id would name
            // the activities table's own column if it has one.
            if (column == "activity_count")
                columns += "(SELECT COUNT(*) FROM activities WHERE session_id = s.id) as activity_count";
            else
                columns += fmt::format("s.{}", column);
        }
        return fmt::format("SELECT {} FROM sessions s ORDER BY s.started_at DESC LIMIT ?1 OFFSET ?2",
                           columns);
    }();
    return sql;
}

StoreResult<RaceSession> row_to_race_session(const base::sqlite::Statement& row) {
    return base::sqlite::read_row(row, session_row);
}

// Needs a row selected by list_sessions_with_counts_sql. The session fields come through the
// layout and the count is read separately by position; an error in either fails the whole row.
StoreResult<SessionWithCount> row_to_session_with_count(const base::sqlite::Statement& row) {
    RaceSession session = KW_TRY(base::sqlite::read_row(row, counted_session_row));
    std::int32_t count = KW_TRY(base::sqlite::read_i32(row, activity_count_position, db::store_rows));
    return SessionWithCount{std::move(session), count};
}

// Conflicts are resolved on id, so storing a session whose id already exists doesn't add a second
// row.
StoreResult<void> upsert_session(const ActivityDatabase& database, const RaceSession& session) {
    static const std::string sql =
        base::sqlite::upsert_statement("sessions", session_row.columns, "id", {"id", "started_at", "source"});
    return write_row(database, sql, session_row, session);
}

// An unknown id is not an error: the result then holds an empty optional, which end_session relies
// on.
StoreResult<std::optional<RaceSession>> get_session(const ActivityDatabase& database, std::string_view id) {
    static const std::string sql = select_sessions_sql() + " WHERE id = ?1";
    auto connection = database.lock();
    auto statement = KW_TRY(connection->prepare(sql));
    KW_TRY(statement.bind(1, id));
    return first_row(statement, row_to_race_session);
}

StoreResult<std::vector<RaceSession>> list_sessions(const ActivityDatabase& database, std::int32_t limit,
                                                    std::int32_t offset) {
    static const std::string sql = select_sessions_sql() + " ORDER BY started_at DESC LIMIT ?1 OFFSET ?2";
    return list_with_limit(database, sql, limit, offset, row_to_race_session);
}

StoreResult<std::vector<SessionWithCount>>
list_sessions_with_counts(const ActivityDatabase& database, std::int32_t limit, std::int32_t offset) {
    return list_with_limit(database, list_sessions_with_counts_sql(), limit, offset,
                           row_to_session_with_count);
}

// A session is open while its ended_at is NULL. They come oldest first, unlike the paged listings,
// each with the timestamp of its latest activity.
StoreResult<std::vector<OpenSession>> list_open_sessions(const ActivityDatabase& database,
                                                         ActivitySource source) {
    static const std::string sql =
        fmt::format("SELECT {}, (SELECT MAX(timestamp) FROM activities WHERE session_id = sessions.id) "
                    "FROM sessions WHERE ended_at IS NULL AND source = ?1 ORDER BY started_at",
                    base::sqlite::column_list(session_row.columns));
    auto connection = database.lock();
    auto statement = KW_TRY(connection->prepare(sql));
    KW_TRY(statement.bind(1, source_id(source)));
    // The subquery follows the layout's columns, so its zero-based position equals their number:
    // 15 columns take 0 to 14 and the maximum is at 15.
    const int last_activity_position = static_cast<int>(session_row.columns.size());
    return collect_rows(statement, [&](const base::sqlite::Statement& row) -> StoreResult<OpenSession> {
        RaceSession session = KW_TRY(row_to_race_session(row));
        // MAX over no rows is NULL, so a session without activities must be read as an empty
        // optional, not as a number.
        auto last = KW_TRY(base::sqlite::read_column<std::optional<std::int64_t>>(row, last_activity_position,
                                                                                  db::store_rows));
        return OpenSession{std::move(session), last};
    });
}

// Sets the end time by rewriting the session just read, which carries its other fields along. An
// unknown id succeeds without writing, and a second call replaces the earlier end time.
StoreResult<void> end_session(const ActivityDatabase& database, std::string_view id,
                              std::string_view ended_at) {
    auto session = KW_TRY(get_session(database, id));
    if (!session)
        return {};
    session->ended_at = std::string(ended_at);
    return upsert_session(database, *session);
}

StoreResult<void> delete_session(const ActivityDatabase& database, std::string_view id) {
    // Children first, then the session itself.
    static constexpr std::array<const char*, 4> deletions = {
        "DELETE FROM telemetry_files WHERE session_id = ?1",
        "DELETE FROM lap_times WHERE session_id = ?1",
        "DELETE FROM activities WHERE session_id = ?1",
        "DELETE FROM sessions WHERE id = ?1",
    };
    auto connection = database.lock();
    // One transaction covers the four deletions, since together they form one change. A failing
    // step returns at once, so the later ones don't run and the log line is not reached. An id
    // that matches nothing still succeeds.
    KW_TRY(in_deferred_transaction(connection, [&]() -> StoreResult<void> {
        for (const char* sql : deletions) {
            auto statement = KW_TRY(connection->prepare(sql));
            KW_TRY(statement.bind(1, id));
            KW_TRY(statement.run());
        }
        return {};
    }));
    db_log.debug("Deleted session {} and all related data", id);
    return {};
}

} // namespace activity_store::db
