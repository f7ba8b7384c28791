#pragma once
// Folders and files that only their owner may use: the programs' data
// folders, the socket's folder and everything in them. A folder is mode
// 0700, a file 0600, whatever the umask; a folder of an earlier run that is
// wider is narrowed when a program starts. Links are neither followed nor
// changed: what one points at is not ours to change.

#include <expected>
#include <filesystem>
#include <sys/types.h>
#include <system_error>

namespace platform {

inline constexpr mode_t private_folder_mode = 0700;
inline constexpr mode_t private_file_mode = 0600;

// Creates the folder (and its parents) when missing and makes sure it is a
// folder (not a link to one) of `own_user_id()` with exactly mode 0700; other
// mode bits (a wider mode, set-group-id, sticky) are cleared. Fails when it
// belongs to another user.
std::expected<void, std::error_code> make_private_directory(const std::filesystem::path& path);

// Takes every right of the group and of others (and the set-id and sticky
// bits) from everything below `folder`, at any depth. An entry that cannot be
// changed (another user's) is left as it is and the rest are still done;
// the first such failure is the error.
std::expected<void, std::error_code> make_contents_private(const std::filesystem::path& folder);

// Creates an empty file of mode 0600 when nothing is at `path`, so that the
// program that fills it (SQLite creates its files 0644, and gives a
// database's journal and shared-memory files the mode of the database) keeps
// it private. Anything already there is left as it is.
std::expected<void, std::error_code> create_private_file(const std::filesystem::path& path);

// The same where the file must be a new one: fails (file_exists) when
// anything is at `path`, so that two writers never take the same name.
std::expected<void, std::error_code> create_new_private_file(const std::filesystem::path& path);

} // namespace platform
