#pragma once
// Local stream sockets: the Linux form of a named pipe that only its owner
// may use. The socket file is made readable and writable by its owner alone
// and lives in a folder only the owner can enter; the server also checks
// who is at the other end of each connection (`peer_uid`).

#include "platform/private_files.hpp" // the socket's folder: make_private_directory
#include "platform/unique_fd.hpp"

#include <expected>
#include <filesystem>
#include <sys/types.h>
#include <system_error>

namespace platform {

// The user a private folder and a socket's peer must be: the effective user
// id, which owns the files this process creates and which the kernel records
// for a connecting process (so a program that changed its effective user is
// judged by it).
uid_t own_user_id();

// Whether a socket address holds the path (with its terminating zero).
bool fits_socket_address(const std::filesystem::path& path);

// Blocking descriptors for a thread of their own; non-blocking ones for an
// event loop.
enum class Blocking { Yes, No };

// A listening socket at `path` (close-on-exec, mode 0600). A socket file left
// there by an earlier run is removed first; the caller makes sure that no
// live server owns it. Any other kind of file at the path stays and the bind
// fails. A path longer than a socket address holds fails with ENAMETOOLONG.
std::expected<UniqueFd, std::error_code> listen_local_socket(const std::filesystem::path& path,
                                                             Blocking blocking = Blocking::Yes);

// A connection to the socket at `path` (close-on-exec). A non-blocking
// connection to a listener whose backlog is full fails with EAGAIN.
std::expected<UniqueFd, std::error_code> connect_local_socket(const std::filesystem::path& path,
                                                              Blocking blocking = Blocking::Yes);

// The user id of the process at the other end of a connected local socket,
// as the kernel recorded it when that process connected.
std::expected<uid_t, std::error_code> peer_uid(int socket);

} // namespace platform
