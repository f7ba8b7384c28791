/*
 * Derives per-user directories from environment variables alone, without checking that they exist
 * or creating them.
 */
#include "base/data_dirs.hpp"

#include <cstdlib>

namespace base::data_dirs {
namespace {

std::optional<std::filesystem::path> user_data_dir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        std::filesystem::path path(xdg);
        // A relative XDG_DATA_HOME is passed over, as the XDG specification asks, and HOME is
        // tried next.
        if (path.is_absolute())
            return path;
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        std::filesystem::path path(home);
        if (path.is_absolute())
            return path / ".local" / "share";
    }
    return std::nullopt;
}

} // namespace

std::optional<std::filesystem::path> roaming_data_dir() {
    return user_data_dir();
}

std::optional<std::filesystem::path> local_data_dir() {
    return user_data_dir();
}

std::optional<std::filesystem::path> runtime_dir() {
    // The first-character test rejects an empty value as well as a relative one; there is no
    // fallback.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
        return std::filesystem::path(runtime);
    return std::nullopt;
}

} // namespace base::data_dirs
