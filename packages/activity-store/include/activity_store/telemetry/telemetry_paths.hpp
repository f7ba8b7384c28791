#pragma once
// The names of the telemetry files: one folder per session below the
// telemetry root, and in it the lap files, the active file, the recovered,
// incomplete and extended files. Callers check the session id first.

#include "activity_store/error.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace activity_store::telemetry {

inline constexpr std::string_view extended_file_name = "extended.bin";

std::filesystem::path session_folder(const std::filesystem::path& root, std::string_view session_id);

// The session folder, created with its missing parents (Io on failure).
StoreResult<std::filesystem::path> create_session_folder(const std::filesystem::path& root,
                                                         std::string_view session_id);

// "lap_" + the lap zero-padded to three places, the sign counting as one:
// lap_001.bin, lap_-01.bin, lap_1234.bin.
std::string lap_file_name(std::int32_t lap);
std::filesystem::path lap_file_path(const std::filesystem::path& root, std::string_view session_id,
                                    std::int32_t lap);

// "_active_" + the session id + ".bin".
std::filesystem::path active_file_path(const std::filesystem::path& root, std::string_view session_id);

// "recovered_lap7_1781553472.bin" and "incomplete_lap7_1781553472.bin".
std::string recovered_file_name(std::uint16_t lap, std::int64_t unix_seconds);
std::string incomplete_file_name(std::uint16_t lap, std::int64_t unix_seconds);

// A file's path as the telemetry_files rows hold it: relative to the root,
// joined with "/" whatever the platform.
std::string relative_file_path(std::string_view session_id, std::string_view file_name);

} // namespace activity_store::telemetry
