#pragma once
// Clean-up of rows by age: the tables whose rows carry SQLite's creation time
// in `created_at`.

#include "activity_store/db/activity_database.hpp"

#include <cstdint>
#include <string_view>

namespace activity_store::db {

// Deletes the rows of `table` (a fixed table name, never outside input)
// created more than `days_to_keep` days before the database's now; the number
// deleted. A negative number matches nothing.
StoreResult<std::int32_t> delete_rows_older_than(const ActivityDatabase& database, std::string_view table,
                                                 std::int32_t days_to_keep);

} // namespace activity_store::db
