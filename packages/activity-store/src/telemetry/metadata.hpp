#pragma once
// Whether the file system gives a path's metadata: the test for "that file
// is there" before reading, recovering or removing it.

#include <filesystem>

namespace activity_store::telemetry {

// Following symbolic links.
inline bool has_metadata(const std::filesystem::path& path) {
    std::error_code error;
    auto status = std::filesystem::status(path, error);
    return !error && status.type() != std::filesystem::file_type::not_found;
}

// Of the path itself, a symbolic link included.
inline bool has_own_metadata(const std::filesystem::path& path) {
    std::error_code error;
    auto status = std::filesystem::symlink_status(path, error);
    return !error && status.type() != std::filesystem::file_type::not_found;
}

} // namespace activity_store::telemetry
