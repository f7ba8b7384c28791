/*
 * Holds the naming scheme of telemetry files: one folder per session under the root, with lap,
 * active, recovered and incomplete files in it. Apart from create_session_folder these functions
 * only build names and touch no disk.
 */
#include "activity_store/telemetry/telemetry_paths.hpp"

#include "platform/private_files.hpp"

#include <fmt/format.h>

namespace activity_store::telemetry {

std::filesystem::path session_folder(const std::filesystem::path& root, std::string_view session_id) {
    // Expects an id that passed check_session_id; joining an absolute path would discard the root
    // altogether.
    return root / session_id;
}

StoreResult<std::filesystem::path> create_session_folder(const std::filesystem::path& root,
                                                         std::string_view session_id) {
    auto folder = session_folder(root, session_id);
    std::error_code error;
    // False without an error when the folder was already there, which is how a new folder is told
    // from an old one.
    bool created = std::filesystem::create_directories(folder, error);
    // A new folder is the user's alone; one of an earlier run was narrowed
    // when the store opened, and is otherwise left as it is.
    if (created && !error)
        std::filesystem::permissions(folder, std::filesystem::perms(platform::private_folder_mode), error);
    if (error)
        return std::unexpected(ActivityStoreError(error));
    return folder;
}

std::string lap_file_name(std::int32_t lap) {
    // Padded to at least three digits: lap 7 gives lap_007.bin, lap 1234 gives lap_1234.bin.
    return fmt::format("lap_{:03}.bin", lap);
}

std::filesystem::path lap_file_path(const std::filesystem::path& root, std::string_view session_id,
                                    std::int32_t lap) {
    return session_folder(root, session_id) / lap_file_name(lap);
}

std::filesystem::path active_file_path(const std::filesystem::path& root, std::string_view session_id) {
    return session_folder(root, session_id) / fmt::format("_active_{}.bin", session_id);
}

std::string recovered_file_name(std::uint16_t lap, std::int64_t unix_seconds) {
    return fmt::format("recovered_lap{}_{}.bin", lap, unix_seconds);
}

std::string incomplete_file_name(std::uint16_t lap, std::int64_t unix_seconds) {
    return fmt::format("incomplete_lap{}_{}.bin", lap, unix_seconds);
}

std::string relative_file_path(std::string_view session_id, std::string_view file_name) {
    // Relative to the telemetry root, with a forward slash.
    return fmt::format("{}/{}", session_id, file_name);
}

} // namespace activity_store::telemetry
