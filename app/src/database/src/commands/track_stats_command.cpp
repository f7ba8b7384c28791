/*
 * Gathers the statistics of a track from the sessions and laps tables into one TrackStats record
 * and answers it as JSON. Each figure has its own statement, and all of them share one name
 * pattern. A figure that can't be read falls back to 0 or to nothing while the others are still
 * filled in.
 */
#include "command_bodies.hpp"
#include "kerbwise/database/records/track_stats.hpp"

namespace kerbwise::database::commands {
namespace {

// A failed statement counts as no value.
template <class T>
std::optional<T> aggregate(base::sqlite::Connection& connection, std::string_view sql,
                           const std::string& pattern) {
    auto value = first_value<T>(connection, sql, pattern);
    // Folds the error into the empty optional that first_value gives when there is no row, so
    // callers can't tell the two apart.
    return value ? std::move(*value) : std::nullopt;
}

} // namespace

// Five statements under one hold of the lock; none of their failures is an
// error of the command.
base::CommandResult session_db_get_track_stats(DatabaseSlot& database, const CommandArgs& args) {
    auto track_name = KW_TRY(args.required<std::string>("trackName"));
    auto lock = KW_TRY(lock_database(database));
    base::sqlite::Connection& connection = lock.connection();
    const std::string pattern = contains_pattern(track_name);

    TrackStats stats;
    // The text asked for, not a stored name: "Spa" stays "Spa" even if the sessions counted are at
    // "Spa-Francorchamps".
    stats.track_name = track_name;
    stats.total_sessions =
        aggregate<std::int32_t>(connection, "SELECT COUNT(*) FROM sessions WHERE track_name LIKE ?1", pattern)
            .value_or(0);
    stats.total_laps =
        aggregate<std::int32_t>(
            connection, "SELECT COALESCE(SUM(total_laps), 0) FROM sessions WHERE track_name LIKE ?1", pattern)
            .value_or(0);
    // An aggregate over no laps is NULL, which reads as nothing.
    constexpr std::string_view valid_laps_at_track =
        "(l.lap_time) FROM laps l JOIN sessions s ON l.session_id = "
        "s.id WHERE s.track_name LIKE ?1 AND l.valid = 1";
    // The shared fragment starts with the bracketed argument, so only the function name goes in
    // front of it.
    static const std::string best = "SELECT MIN" + std::string(valid_laps_at_track);
    static const std::string average = "SELECT AVG" + std::string(valid_laps_at_track);
    // There are two layers of optional here: the outer is empty when the statement failed, the
    // inner when the value is NULL. value_or(std::nullopt) flattens both to no lap time.
    stats.best_lap_time = aggregate<std::optional<double>>(connection, best, pattern).value_or(std::nullopt);
    stats.average_lap_time =
        aggregate<std::optional<double>>(connection, average, pattern).value_or(std::nullopt);
    // Without a matching session there is no group and so no row, which leaves the car empty.
    // Between cars used equally often the choice isn't fixed.
    stats.most_used_car = aggregate<std::string>(connection,
                                                 "SELECT car_name FROM sessions WHERE track_name LIKE ?1 "
                                                 "GROUP BY car_name ORDER BY COUNT(*) DESC LIMIT 1",
                                                 pattern);
    return base::answer(stats);
}

} // namespace kerbwise::database::commands
