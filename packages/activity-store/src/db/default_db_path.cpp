#include "activity_store/db/default_db_path.hpp"

#include "base/data_dirs.hpp"

namespace activity_store::db {

StoreResult<std::filesystem::path> default_db_path() {
    auto roaming = base::data_dirs::roaming_data_dir();
    if (!roaming)
        return std::unexpected(
            ActivityStoreError::invalid_data(std::string(base::data_dirs::no_data_dir_message)));
    std::filesystem::path folder = *roaming / "Orbel";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return std::unexpected(ActivityStoreError(error));
    return folder / "activities.db";
}

} // namespace activity_store::db
