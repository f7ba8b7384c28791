#pragma once
// Laps in `lap_times`, one row per session and lap number: the insert or
// replace, the list of a session's laps, and its lap statistics.

#include "activity_store/db/activity_database.hpp"
#include "activity_store/models/lap_stats.hpp"
#include "activity_store/models/lap_time.hpp"
#include "base/sqlite/statement.hpp"

#include <string_view>
#include <vector>

namespace activity_store::db {

// Inserts the lap, or updates the session's row of the same lap number in
// place: `id`, `replay_frame_start` and `created_at` keep their first values,
// the other columns take the new ones (absent clears). A new lap number whose
// id another row has fails on the primary key.
StoreResult<void> upsert_lap(const ActivityDatabase& database, const LapTime& lap);

// The session's laps by lap number.
StoreResult<std::vector<LapTime>> get_laps(const ActivityDatabase& database, std::string_view session_id);

// Only the counts can fail the call; a figure whose statement fails is absent.
StoreResult<LapStats> get_lap_stats(const ActivityDatabase& database, std::string_view session_id);

StoreResult<LapTime> row_to_lap_time(const base::sqlite::Statement& row);

} // namespace activity_store::db
