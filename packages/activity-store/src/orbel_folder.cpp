#include "activity_store/orbel_folder.hpp"

#include "base/data_dirs.hpp"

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
    if (!below.empty())
        *folder /= below;
    std::error_code error;
    std::filesystem::create_directories(*folder, error);
    if (error)
        return std::unexpected(ActivityStoreError(error));
    return *folder;
}

} // namespace activity_store
