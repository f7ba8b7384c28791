#pragma once
// The store operations both programs share, on the process's one database
// handle. What an application writes carries its own source, whatever the
// record held: the daemon stores as skimla, the desktop application as
// kerbwise. The row-level operations of activity_store::db store records as
// given.

#include "activity_store/db/activity_database.hpp"
#include "activity_store/db/activity_rows.hpp"
#include "activity_store/db/session_rows.hpp"
#include "activity_store/models/activity_source.hpp"
#include "activity_store/models/race_activity_record.hpp"
#include "activity_store/models/race_session.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace activity_store {

// Operations that need no source.
using db::delete_session;
using db::end_session;
using db::get_session;
using db::get_session_stats;
using db::query_activities;

// Stores the session as `own_source`'s. A stored session keeps its id, start
// time and source; every other column takes the new value.
StoreResult<void> upsert_session(const db::ActivityDatabase& database, ActivitySource own_source,
                                 RaceSession session);

// The plain insert, as `own_source`'s: a stored id fails.
StoreResult<void> insert_activity(const db::ActivityDatabase& database, ActivitySource own_source,
                                  RaceActivityRecord record);

// Inserts as `own_source`'s, or merges into the stored row of the id (new
// description and data, the larger importance). Detected activities repeat
// their ids by construction, so a repeat updates rather than fails.
StoreResult<void> upsert_activity(const db::ActivityDatabase& database, ActivitySource own_source,
                                  RaceActivityRecord record);

// All records as `own_source`'s, all or none.
StoreResult<void> insert_activities_batch(const db::ActivityDatabase& database, ActivitySource own_source,
                                          std::vector<RaceActivityRecord> records);

// Every activity of the session, by session time.
StoreResult<std::vector<RaceActivityRecord>> get_session_activities(const db::ActivityDatabase& database,
                                                                    std::string_view session_id);

// The newest sessions, at most `limit` (negative: all).
StoreResult<std::vector<RaceSession>> list_sessions(const db::ActivityDatabase& database, std::int32_t limit);

} // namespace activity_store
