/*
 * Writes lap times to the `lap_times` table, one row per session and lap number, and works out a
 * session's lap figures in SQL. The statements and the row reader share one column layout. Apart
 * from the total, the figures look at valid laps only. The two counts must succeed, while a later
 * figure is just left empty when its statement fails.
 */
#include "activity_store/db/lap_rows.hpp"

#include "activity_store/db/listing.hpp"
#include "activity_store/db/row_rules.hpp"
#include "base/expected.hpp"
#include "base/sqlite/row_mapping.hpp"
#include "session_query.hpp"
#include "write_row.hpp"

#include <cmath>
#include <fmt/format.h>

namespace activity_store::db {
namespace {

constexpr auto lap_row = base::sqlite::declared_row_layout<LapTime>();
static_assert(lap_row.covers_every_field());

// A figure that is simply absent when its statement fails.
std::optional<double> optional_figure(const LockedConnection& connection, const char* sql,
                                      std::string_view session_id) {
    // NULL leads to an empty figure too: MIN and AVG give it when no row matches.
    auto figure = session_values<std::optional<double>>(connection, sql, session_id);
    return figure ? std::get<0>(*figure) : std::nullopt;
}

} // namespace

StoreResult<LapTime> row_to_lap_time(const base::sqlite::Statement& row) {
    return base::sqlite::read_row(row, lap_row);
}

// A repeated session and lap number updates the existing row, but the columns in the last list
// keep their first values. Writing lap 5 with id "a" and then with id "b" leaves one row with id
// "a" and the second lap's times. The other columns are overwritten even when the new value is
// NULL.
StoreResult<void> upsert_lap(const ActivityDatabase& database, const LapTime& lap) {
    static const std::string sql =
        base::sqlite::upsert_statement("lap_times", lap_row.columns, "session_id, lap_number",
                                       {"id", "session_id", "lap_number", "replay_frame_start"});
    return write_row(database, sql, lap_row, lap);
}

StoreResult<std::vector<LapTime>> get_laps(const ActivityDatabase& database, std::string_view session_id) {
    static const std::string sql =
        fmt::format("SELECT {} FROM lap_times WHERE session_id = ?1 ORDER BY lap_number ASC",
                    base::sqlite::column_list(lap_row.columns));
    // The temporary lock lives until the end of this full expression, so it covers the whole
    // listing.
    return session_listing(database.lock(), sql, session_id, row_to_lap_time);
}

StoreResult<LapStats> get_lap_stats(const ActivityDatabase& database, std::string_view session_id) {
    auto connection = database.lock();
    LapStats stats;
    stats.session_id = std::string(session_id);
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's argument. SUM over no rows is NULL, so the second value is optional and becomes 0
    // below, while COUNT gives 0 by itself.
    auto [total, valid] = KW_TRY((session_values<std::int32_t, std::optional<std::int32_t>>(
        connection,
        "SELECT COUNT(*), SUM(CASE WHEN is_valid = 1 THEN 1 ELSE 0 END) FROM lap_times WHERE session_id = ?1",
        session_id)));
    stats.total_laps = total;
    stats.valid_laps = valid.value_or(0);

    // Time and number come from the same row, so they belong together. An unsuccessful read skips
    // both and the remaining figures are still worked out.
    if (auto best = session_values<double, std::int32_t>(
            connection,
            "SELECT lap_time, lap_number FROM lap_times WHERE session_id = ?1 AND is_valid = 1 "
            "AND lap_time IS NOT NULL ORDER BY lap_time ASC LIMIT 1",
            session_id)) {
        stats.best_lap_time = std::get<0>(*best);
        stats.best_lap_number = std::get<1>(*best);
    }
    stats.average_lap_time = optional_figure(
        connection,
        "SELECT AVG(lap_time) FROM lap_times WHERE session_id = ?1 AND is_valid = 1 AND lap_time IS NOT NULL",
        session_id);
    stats.best_sector1 = optional_figure(
        connection,
        "SELECT MIN(sector1) FROM lap_times WHERE session_id = ?1 AND is_valid = 1 AND sector1 IS NOT NULL",
        session_id);
    stats.best_sector2 = optional_figure(
        connection,
        "SELECT MIN(sector2) FROM lap_times WHERE session_id = ?1 AND is_valid = 1 AND sector2 IS NOT NULL",
        session_id);
    stats.best_sector3 = optional_figure(
        connection,
        "SELECT MIN(sector3) FROM lap_times WHERE session_id = ?1 AND is_valid = 1 AND sector3 IS NOT NULL",
        session_id);
    // The best sectors may come from different laps: 30.1, 40.2 and 25.0 give 95.3, a time that
    // perhaps no lap reached. One missing sector leaves it unset.
    if (stats.best_sector1 && stats.best_sector2 && stats.best_sector3)
        stats.theoretical_best = (*stats.best_sector1 + *stats.best_sector2) + *stats.best_sector3;
    // The result is a standard deviation in the unit of the lap times, so lower means steadier.
    // Laps of 90, 91 and 92 have the mean 91 and the variance 2/3, which gives about 0.82. The
    // threshold counts valid laps, including those without a time.
    if (stats.valid_laps >= 3) {
        // The mean squared difference from the mean, over the valid laps with a time.
        auto variance = optional_figure(
            connection,
            "SELECT AVG((l.lap_time - a.avg_time) * (l.lap_time - a.avg_time)) FROM lap_times l, "
            "(SELECT AVG(lap_time) AS avg_time FROM lap_times "
            "WHERE session_id = ?1 AND is_valid = 1 AND lap_time IS NOT NULL) a "
            "WHERE l.session_id = ?1 AND l.is_valid = 1 AND l.lap_time IS NOT NULL",
            session_id);
        if (variance)
            stats.consistency = std::sqrt(*variance);
    }
    return stats;
}

} // namespace activity_store::db
