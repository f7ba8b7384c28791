#pragma once
// The metadata of telemetry files in `telemetry_files`, one row per session
// and lap (rows without a lap never conflict).

#include "activity_store/db/activity_database.hpp"
#include "activity_store/models/telemetry_file_record.hpp"
#include "base/sqlite/statement.hpp"

#include <string_view>
#include <vector>

namespace activity_store::db {

// Inserts the record, or updates the row of the same session and lap: the new
// path, size, count, times and frames (absent clears); `id`, `source` and
// `created_at` stay. `created_at` is never written: new rows take SQLite's
// current time.
StoreResult<void> upsert_telemetry_file(const ActivityDatabase& database, const TelemetryFileRecord& record);

// The session's files by lap, the whole-session files (no lap) first.
StoreResult<std::vector<TelemetryFileRecord>> get_session_telemetry_files(const ActivityDatabase& database,
                                                                          std::string_view session_id);

StoreResult<TelemetryFileRecord> row_to_telemetry_file(const base::sqlite::Statement& row);

} // namespace activity_store::db
