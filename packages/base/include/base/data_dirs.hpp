#pragma once
// The per-user data folders. Both the roaming and the local application-data
// folder of the system's design are $XDG_DATA_HOME (an absolute path), else
// $HOME/.local/share.

#include <filesystem>
#include <optional>
#include <string_view>

namespace base::data_dirs {

inline constexpr std::string_view no_data_dir_message = "Could not find data directory";

// Nothing when neither variable gives a folder.
std::optional<std::filesystem::path> roaming_data_dir();
std::optional<std::filesystem::path> local_data_dir();

// The user's private runtime folder, $XDG_RUNTIME_DIR, when it is an absolute
// path. The session made it ours with mode 0700, so a socket there needs no
// folder of its own; without it, each program makes a private folder below
// its data folder.
std::optional<std::filesystem::path> runtime_dir();

} // namespace base::data_dirs
