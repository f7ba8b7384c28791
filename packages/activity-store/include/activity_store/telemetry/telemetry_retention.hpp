#pragma once
// Freeing the disk space of old telemetry: whole session folders go by their
// own modification time (not the newest file inside). A folder's rows in
// telemetry_files are aged separately, by their creation time.

#include "activity_store/error.hpp"

#include <cstdint>
#include <filesystem>

namespace activity_store::telemetry {

// `now` less the days; the earliest time the file clock holds when the days
// reach back further. Never overflows.
std::filesystem::file_time_type retention_cutoff(std::int32_t days_to_keep,
                                                 std::filesystem::file_time_type now);

// Removes every folder directly inside the root modified strictly before the
// cutoff, and answers how many went. Plain files and symbolic links stay; a
// folder that cannot be removed is logged and left. Io when the listing
// fails (folders removed before then stay removed). A root without metadata
// removes nothing.
StoreResult<std::int32_t> remove_session_folders_before(const std::filesystem::path& root,
                                                        std::filesystem::file_time_type cutoff);

} // namespace activity_store::telemetry
