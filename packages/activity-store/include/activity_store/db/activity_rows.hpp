#pragma once
// Activities in `activities`: the plain insert, the insert with merge, the
// batch insert in one transaction, the filtered query, the per-session counts
// and the clean-up of old rows.

#include "activity_store/db/activity_database.hpp"
#include "activity_store/models/activity_filter.hpp"
#include "activity_store/models/race_activity_record.hpp"
#include "activity_store/models/session_stats.hpp"
#include "base/sqlite/statement.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace activity_store::db {

// A record whose id is stored already fails on the primary key.
StoreResult<void> insert_activity(const ActivityDatabase& database, const RaceActivityRecord& record);

// Inserts the record, or merges it into the row of its id: the new
// description and data, the larger importance; every other column stays.
StoreResult<void> upsert_activity(const ActivityDatabase& database, const RaceActivityRecord& record);

// All or nothing: every record with the plain insert through one statement,
// in one transaction. An empty list commits an empty transaction.
StoreResult<void> insert_activities_batch(const ActivityDatabase& database,
                                          const std::vector<RaceActivityRecord>& records);

// The statement of an activity query and its values, ?1 binding the first.
struct ActivityQuery {
    std::string sql;
    std::vector<base::sqlite::Value> values;
};

// Only fixed texts and ?N placeholders enter the statement.
ActivityQuery build_activity_query(const ActivityFilter& filter);

// The matching records in ascending session time. Every criterion's value is
// a bound parameter; `sim` takes no part.
StoreResult<std::vector<RaceActivityRecord>> query_activities(const ActivityDatabase& database,
                                                              const ActivityFilter& filter);

// The counts of one session; an id without activities gives zeros and empty lists.
StoreResult<SessionStats> get_session_stats(const ActivityDatabase& database, std::string_view session_id);

// Deletes the activities inserted more than `days_to_keep` days ago; the
// number deleted. A negative number matches nothing.
StoreResult<std::int32_t> cleanup_activities(const ActivityDatabase& database, std::int32_t days_to_keep);

StoreResult<RaceActivityRecord> row_to_activity_record(const base::sqlite::Statement& row);
// A text and its count, from the grouped counts.
StoreResult<CountPair> row_to_count_pair(const base::sqlite::Statement& row);

} // namespace activity_store::db
