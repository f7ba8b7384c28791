#pragma once
// Sessions in `sessions`: the insert-or-update, the lookup by id, the lists
// newest first (also with each session's number of activities), ending a
// session, and deleting one with everything recorded for it.

#include "activity_store/db/activity_database.hpp"
#include "activity_store/models/activity_source.hpp"
#include "activity_store/models/race_session.hpp"
#include "activity_store/models/session_with_count.hpp"
#include "base/sqlite/statement.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace activity_store::db {

// Inserts the session, or updates the row of its id in place: `id`,
// `started_at` and `source` keep their stored values, every other column
// takes the new one (an absent value clears it).
StoreResult<void> upsert_session(const ActivityDatabase& database, const RaceSession& session);

// Nothing when no row has the id; a row that does not convert is an error.
StoreResult<std::optional<RaceSession>> get_session(const ActivityDatabase& database, std::string_view id);

// Newest `started_at` text first. SQLite's rules: limit 0 gives nothing, a
// negative limit everything, a negative offset counts as 0.
StoreResult<std::vector<RaceSession>> list_sessions(const ActivityDatabase& database, std::int32_t limit,
                                                    std::int32_t offset);
StoreResult<std::vector<SessionWithCount>> list_sessions_with_counts(const ActivityDatabase& database,
                                                                     std::int32_t limit, std::int32_t offset);
// Its statement: one correlated count per listed session.
const std::string& list_sessions_with_counts_sql();

// A session without an end time, and the recording time (Unix milliseconds)
// of its newest activity when it has any.
struct OpenSession {
    RaceSession session;
    std::optional<std::int64_t> last_activity_ms;
    bool operator==(const OpenSession&) const = default;
};

// The sessions of `source` that have no end time, oldest start first.
StoreResult<std::vector<OpenSession>> list_open_sessions(const ActivityDatabase& database,
                                                         ActivitySource source);

// Reads the session and writes it back with `ended_at` set; no row, nothing
// written. The two steps are separate statements.
StoreResult<void> end_session(const ActivityDatabase& database, std::string_view id,
                              std::string_view ended_at);

// Deletes the session's telemetry-file rows, laps, activities and its own row
// in one transaction. An id without rows succeeds. Files on disk stay.
StoreResult<void> delete_session(const ActivityDatabase& database, std::string_view id);

// The session row: the columns id … metadata, then the two display names.
StoreResult<RaceSession> row_to_race_session(const base::sqlite::Statement& row);
// The counted row: activity_count between metadata and the display names.
StoreResult<SessionWithCount> row_to_session_with_count(const base::sqlite::Statement& row);

} // namespace activity_store::db
