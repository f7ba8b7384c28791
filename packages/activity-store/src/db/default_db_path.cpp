/*
 * Places the database file in the folder from make_orbel_folder, passing on its error.
 */
#include "activity_store/db/default_db_path.hpp"

#include "activity_store/orbel_folder.hpp"
#include "base/expected.hpp"

namespace activity_store::db {

StoreResult<std::filesystem::path> default_db_path() {
    return KW_TRY(make_orbel_folder()) / "activities.db";
}

} // namespace activity_store::db
