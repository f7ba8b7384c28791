#pragma once
// Where `activities.db` lives: the `Orbel` folder under the roaming data
// folder (created as a side effect).

#include "activity_store/error.hpp"

#include <filesystem>

namespace activity_store::db {

// InvalidData "Could not find data directory" when there is no data folder;
// Io when the `Orbel` folder cannot be created.
StoreResult<std::filesystem::path> default_db_path();

} // namespace activity_store::db
