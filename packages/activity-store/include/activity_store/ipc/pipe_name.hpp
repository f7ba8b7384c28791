#pragma once
// Where the daemon's socket lives: `orbel-telvane` in the user's private
// runtime folder ($XDG_RUNTIME_DIR), else in the folder `run` (mode 0700) of
// the `Orbel` data folder.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace activity_store::ipc {

inline constexpr std::string_view pipe_name = "orbel-telvane";
inline constexpr std::string_view private_folder_name = "run";

// Nothing when neither $XDG_RUNTIME_DIR (an absolute path) nor a data folder is known.
std::optional<std::filesystem::path> socket_path();

// The socket's path as text, for the log; empty when there is none.
std::string pipe_display_name();

} // namespace activity_store::ipc
