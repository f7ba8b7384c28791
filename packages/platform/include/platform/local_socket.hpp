#pragma once
// Local stream sockets: the Linux form of a named pipe that only its owner
// may use. The socket file is made readable and writable by its owner alone
// and lives in a folder only the owner can enter; the server also checks
// who is at the other end of each connection (`peer_uid`).

#include "platform/unique_fd.hpp"

#include <expected>
#include <filesystem>
#include <sys/types.h>
#include <system_error>

namespace platform {

// Creates the folder (and its parents) when missing and makes sure it
// belongs to this user with mode 0700. Fails when it belongs to another user.
std::expected<void, std::error_code> make_private_directory(const std::filesystem::path& path);

// A listening socket at `path` (close-on-exec, mode 0600). A socket file left
// there by an earlier run is removed first; the caller makes sure that no
// live server owns it. Any other kind of file at the path stays and the bind
// fails. A path longer than a socket address holds fails with ENAMETOOLONG.
std::expected<UniqueFd, std::error_code> listen_local_socket(const std::filesystem::path& path);

// A connection to the socket at `path` (close-on-exec, blocking).
std::expected<UniqueFd, std::error_code> connect_local_socket(const std::filesystem::path& path);

// The user id of the process at the other end of a connected local socket,
// as the kernel recorded it when that process connected.
std::expected<uid_t, std::error_code> peer_uid(int socket);

} // namespace platform
