#pragma once
// The size of the store: rows of the four data tables and the database file.

#include "activity_store/db/activity_database.hpp"
#include "activity_store/models/db_stats.hpp"

namespace activity_store::db {

// A failing count is the Database case; the file is found through
// default_db_path (whose errors pass unchanged) and measures 0 when its size
// cannot be read.
StoreResult<DbStats> get_db_stats(const ActivityDatabase& database);

} // namespace activity_store::db
