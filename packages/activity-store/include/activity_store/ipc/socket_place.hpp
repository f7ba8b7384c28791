#pragma once
// Where the daemon's socket lives: `orbel-telvane` in the user's private
// runtime folder ($XDG_RUNTIME_DIR), else in the folder `run` (mode 0700) of
// the `Orbel` data folder, which the daemon makes private itself.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace activity_store::ipc {

inline constexpr std::string_view socket_name = "orbel-telvane";
inline constexpr std::string_view private_folder_name = "run";

struct SocketPlace {
    // Who makes the socket's folder and keeps it private.
    enum class FolderOwner {
        Session, // the runtime folder, made private by the user's session
        Daemon,  // the folder `run` of the Orbel folder
    };
    std::filesystem::path path;
    FolderOwner folder_owner;
};

// Nothing when neither $XDG_RUNTIME_DIR (an absolute path) nor a data folder is known.
std::optional<SocketPlace> socket_place();
std::optional<std::filesystem::path> socket_path();

// The socket's path as text, for the log; empty when there is none.
std::string socket_path_text();

} // namespace activity_store::ipc
