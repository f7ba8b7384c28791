/*
 * Stores race activities in the `activities` table and reads them back as filtered lists,
 * per-session figures and age-based deletes. Inserts and SELECTs take their columns from one
 * shared layout, so the placeholders, the selected columns and the row reader stay in step. A
 * filtered read first turns its filter into SQL text plus a list of values, then binds those
 * values by position to a prepared statement. Failures travel back as error results, so a caller
 * gets either the complete answer or the first error.
 */
#include "activity_store/db/activity_rows.hpp"

#include "activity_store/db/listing.hpp"
#include "activity_store/db/row_age.hpp"
#include "activity_store/db/row_rules.hpp"
#include "activity_store/db/transaction.hpp"
#include "base/expected.hpp"
#include "base/sqlite/row_mapping.hpp"
#include "session_query.hpp"
#include "write_row.hpp"

#include <fmt/format.h>

namespace activity_store::db {
namespace {

constexpr auto activity_row = base::sqlite::declared_row_layout<RaceActivityRecord>();
// Stops the build unless the layout reports that it covers every field of the record, so a new
// field can't be left out of the statements unnoticed.
static_assert(activity_row.covers_every_field());

// Built on the first call and shared from then on. The upsert below extends this same text, so
// both statements take their values in the same order.
const std::string& insert_sql() {
    static const std::string sql = base::sqlite::insert_statement("activities", activity_row.columns);
    return sql;
}

// The statement text and its values: each value's placeholder is its
// position in the list, so ?N always binds the N-th value.
class QueryBuilder {
  public:
    explicit QueryBuilder(std::string base) : m_sql(std::move(base)) {}

    // The clause has to end where a value may stand, because the placeholder follows it directly.
    // With two values already held, " AND lap >= " becomes " AND lap >= ?3".
    void condition(std::string_view clause, base::sqlite::Value value) {
        m_sql += clause;
        append_placeholder(std::move(value));
    }

    // Two values in a fresh builder give "(?1,?2)". An empty list would write "()", which matches
    // no row in SQLite, so the caller leaves the clause out instead.
    void in_list(std::string_view clause, const std::vector<std::string>& values) {
        m_sql += clause;
        m_sql += '(';
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i)
                m_sql += ',';
            append_placeholder(std::string_view(values[i]));
        }
        m_sql += ')';
    }

    // Goes into the statement as it stands with nothing bound, so it is for fixed SQL and not for
    // data.
    void text(std::string_view fixed) { m_sql += fixed; }

    // Callable only on an rvalue, because it moves the text and the values out and leaves the
    // builder spent.
    ActivityQuery finish() && { return ActivityQuery{std::move(m_sql), std::move(m_values)}; }

  private:
    // The value is stored before its number is written, so the list's new size is the number: the
    // first value gets ?1, as SQLite counts parameters from 1.
    void append_placeholder(base::sqlite::Value value) {
        m_values.push_back(std::move(value));
        m_sql += '?';
        m_sql += std::to_string(m_values.size());
    }

    std::string m_sql;
    std::vector<base::sqlite::Value> m_values;
};

} // namespace

// "WHERE 1=1" lets each filter start with AND, whichever of them come first or are absent. With
// just a session and a limit set, the text ends in "WHERE 1=1 AND session_id = ?1 ORDER BY
// session_time ASC LIMIT ?2".
ActivityQuery build_activity_query(const ActivityFilter& filter) {
    QueryBuilder query(
        fmt::format("SELECT {} FROM activities WHERE 1=1", base::sqlite::column_list(activity_row.columns)));
    if (filter.session_id)
        query.condition(" AND session_id = ", std::string_view(*filter.session_id));
    // An empty list counts as no filter, not as a filter that nothing passes.
    if (filter.categories && !filter.categories->empty())
        query.in_list(" AND category IN ", *filter.categories);
    if (filter.types && !filter.types->empty())
        query.in_list(" AND activity_type IN ", *filter.types);
    if (filter.min_importance)
        query.condition(" AND importance >= ", std::int64_t{*filter.min_importance});
    // A literal, the same condition as the partial index on the player's activities.
    if (filter.player_only.value_or(false))
        query.text(" AND involves_player = 1");
    if (filter.source)
        query.condition(" AND source = ", source_id(*filter.source));
    // Both bounds are inclusive: a start of 3 and an end of 5 give laps 3, 4 and 5.
    if (filter.lap_start)
        query.condition(" AND lap >= ", std::int64_t{*filter.lap_start});
    if (filter.lap_end)
        query.condition(" AND lap <= ", std::int64_t{*filter.lap_end});
    if (filter.time_start)
        query.condition(" AND session_time >= ", *filter.time_start);
    if (filter.time_end)
        query.condition(" AND session_time <= ", *filter.time_end);
    query.text(" ORDER BY session_time ASC");
    // SQLite takes OFFSET only after LIMIT, so an offset without a limit has no effect.
    if (filter.limit) {
        query.condition(" LIMIT ", std::int64_t{*filter.limit});
        if (filter.offset)
            query.condition(" OFFSET ", std::int64_t{*filter.offset});
    }
    return std::move(query).finish();
}

namespace {

template <class T>
StoreResult<T> session_figure(const LockedConnection& connection, const char* sql,
                              std::string_view session_id) {
    // Takes the first column of the result. T has to fit what SQL returns, which is why the MAX
    // query below is wrapped in COALESCE: without rows, MAX gives NULL.
    return std::get<0>(KW_TRY(session_values<T>(connection, sql, session_id)));
}

} // namespace

StoreResult<RaceActivityRecord> row_to_activity_record(const base::sqlite::Statement& row) {
    return base::sqlite::read_row(row, activity_row);
}

// Expects a text in column 0 and a count in column 1, the shape of the GROUP BY statements in
// get_session_stats.
StoreResult<CountPair> row_to_count_pair(const base::sqlite::Statement& row) {
    std::string text = KW_TRY(base::sqlite::read_text(row, 0, db::store_rows));
    std::int32_t count = KW_TRY(base::sqlite::read_i32(row, 1, db::store_rows));
    return CountPair{std::move(text), count};
}

// A second record with the same id breaks the table's primary key and comes back as an error;
// upsert_activity is the one that merges.
StoreResult<void> insert_activity(const ActivityDatabase& database, const RaceActivityRecord& record) {
    return write_row(database, insert_sql(), activity_row, record);
}

// When the id exists, only description, importance and data change; the session, lap, times and
// the rest stay as first stored. Importance can rise but not fall: a stored 3 met by a new 1 stays
// 3.
StoreResult<void> upsert_activity(const ActivityDatabase& database, const RaceActivityRecord& record) {
    static const std::string sql =
        insert_sql() + " ON CONFLICT(id) DO UPDATE SET description = excluded.description, "
                       "importance = MAX(activities.importance, excluded.importance), data = excluded.data";
    return write_row(database, sql, activity_row, record);
}

StoreResult<void> insert_activities_batch(const ActivityDatabase& database,
                                          const std::vector<RaceActivityRecord>& records) {
    auto connection = database.lock();
    // One prepared statement serves all records inside one transaction. An error returned from the
    // callback is how in_deferred_transaction learns that the batch failed.
    return in_deferred_transaction(connection, [&]() -> StoreResult<void> {
        auto statement = KW_TRY(connection->prepare(insert_sql()));
        for (const auto& record : records) {
            KW_TRY(base::sqlite::bind_row(statement, activity_row, record));
            KW_TRY(statement.run());
            // SQLite refuses new bindings on a statement that has been run and not reset, so the
            // next record depends on this.
            statement.reset();
        }
        return {};
    });
}

StoreResult<std::vector<RaceActivityRecord>> query_activities(const ActivityDatabase& database,
                                                              const ActivityFilter& filter) {
    // Built before the lock is taken, since it needs nothing from the connection.
    ActivityQuery query = build_activity_query(filter);
    auto connection = database.lock();
    auto statement = KW_TRY(connection->prepare(query.sql));
    // The list counts from 0 and SQLite from 1, so values[0] goes to ?1.
    for (std::size_t i = 0; i < query.values.size(); ++i)
        KW_TRY(statement.bind(static_cast<int>(i + 1), query.values[i]));
    return collect_rows(statement, row_to_activity_record);
}

// The lock is held across all the statements, so they run as one block on this connection. If one
// of them fails, the figures gathered so far are dropped and the error is returned.
StoreResult<SessionStats> get_session_stats(const ActivityDatabase& database, std::string_view session_id) {
    auto connection = database.lock();
    SessionStats stats;
    stats.session_id = std::string(session_id);
    stats.total_activities = KW_TRY(session_figure<std::int32_t>(
        connection, "SELECT COUNT(*) FROM activities WHERE session_id = ?1", session_id));
    stats.activities_by_category = KW_TRY(session_listing(
        connection, "SELECT category, COUNT(*) FROM activities WHERE session_id = ?1 GROUP BY category",
        session_id, row_to_count_pair));
    stats.activities_by_source = KW_TRY(session_listing(
        connection, "SELECT source, COUNT(*) FROM activities WHERE session_id = ?1 GROUP BY source",
        session_id, row_to_count_pair));
    // This is the highest lap number seen, not a count of laps: activities on laps 1, 2 and 7 give
    // 7. A session without activities gives 0.
    stats.total_laps = KW_TRY(session_figure<std::int32_t>(
        connection, "SELECT COALESCE(MAX(lap), 0) FROM activities WHERE session_id = ?1", session_id));
    stats.incidents = KW_TRY(session_figure<std::int32_t>(
        connection, "SELECT COUNT(*) FROM activities WHERE session_id = ?1 AND category = 'incident'",
        session_id));
    stats.position_changes = KW_TRY(session_figure<std::int32_t>(
        connection, "SELECT COUNT(*) FROM activities WHERE session_id = ?1 AND category = 'position'",
        session_id));
    return stats;
}

// Age goes by created_at, the time the row was stored, and not by session time. The result is the
// number of rows deleted.
StoreResult<std::int32_t> cleanup_activities(const ActivityDatabase& database, std::int32_t days_to_keep) {
    return delete_rows_older_than(database, "activities", days_to_keep);
}

} // namespace activity_store::db
