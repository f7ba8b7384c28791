/*
 * Locates the application's folder below the roaming data directory and creates it on request,
 * with an optional folder inside. orbel_folder only computes the path, while make_orbel_folder
 * touches the disk. It stops at the first failure and returns it as an ActivityStoreError.
 */
#include "activity_store/orbel_folder.hpp"

#include "base/data_dirs.hpp"
#include "platform/private_files.hpp"

namespace activity_store {

std::optional<std::filesystem::path> orbel_folder() {
    if (auto roaming = base::data_dirs::roaming_data_dir())
        return *roaming / orbel_folder_name;
    return std::nullopt;
}

StoreResult<std::filesystem::path> make_orbel_folder(std::string_view below) {
    auto folder = orbel_folder();
    if (!folder)
        return std::unexpected(
            ActivityStoreError::invalid_data(std::string(base::data_dirs::no_data_dir_message)));
    // The outer folder gets its own call before the inner one, so that it is created as a private
    // directory too.
    if (auto made = platform::make_private_directory(*folder); !made)
        return std::unexpected(ActivityStoreError(made.error()));
    if (below.empty())
        return *folder;
    std::filesystem::path inside = *folder / below;
    if (auto made = platform::make_private_directory(inside); !made)
        return std::unexpected(ActivityStoreError(made.error()));
    return inside;
}

} // namespace activity_store
