/*
 * Stores laps and telemetry snapshots as new rows, and lists the fastest laps at a track. Both
 * writers go through insert_command; the reader joins laps to sessions, because the track and car
 * names it filters by are columns of the session.
 */
#include "command_bodies.hpp"
#include "kerbwise/database/records/lap.hpp"
#include "kerbwise/database/records/telemetry_snapshot.hpp"

namespace kerbwise::database::commands {

base::CommandResult session_db_record_lap(DatabaseSlot& database, const CommandArgs& args) {
    return insert_command<Lap, "lap", "laps">(database, args);
}

// The fastest valid laps over every session whose track (and car, when
// given) contains the text, so one session may give several.
base::CommandResult session_db_get_best_laps(DatabaseSlot& database, const CommandArgs& args) {
    auto track_name = KW_TRY(args.required<std::string>("trackName"));
    auto car_name = KW_TRY(args.optional<std::string>("carName"));
    auto limit = KW_TRY(args.required<std::uint32_t>("limit"));
    auto lock = KW_TRY(lock_database(database));
    // The "l" prefix keeps the lap columns apart from those of the joined sessions table. The
    // inner join leaves out laps whose session row doesn't exist.
    static const std::string select = "SELECT " + column_list(declared_columns<Lap>(), "l") +
                                      " FROM laps l JOIN sessions s ON l.session_id = s.id"
                                      " WHERE s.track_name LIKE ?1 AND l.valid = 1";
    // The two cases need separate statements because the placeholders shift: the limit is ?2
    // without a car and ?3 with one, and the values are bound in that order.
    if (!car_name) {
        static const std::string sql = select + " ORDER BY l.lap_time ASC LIMIT ?2";
        return answer_rows<Lap>(lock.connection(), sql, contains_pattern(track_name), limit);
    }
    static const std::string sql = select + " AND s.car_name LIKE ?2 ORDER BY l.lap_time ASC LIMIT ?3";
    return answer_rows<Lap>(lock.connection(), sql, contains_pattern(track_name), contains_pattern(*car_name),
                            limit);
}

base::CommandResult session_db_record_telemetry(DatabaseSlot& database, const CommandArgs& args) {
    return insert_command<TelemetrySnapshot, "snapshot", "telemetry_snapshots">(database, args);
}

} // namespace kerbwise::database::commands
