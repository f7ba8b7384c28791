#pragma once
// The single-instance lock: `telvane.lock` in the `Orbel` data folder, held
// for the daemon's whole run. The desktop application tells whether the
// daemon runs by trying the same lock.

#include "platform/file_lock.hpp"

#include <filesystem>
#include <optional>

namespace telvane {

inline constexpr std::string_view lock_file_name = "telvane.lock";

// <data folder>/Orbel/telvane.lock; ./Orbel/telvane.lock without a data folder.
std::filesystem::path daemon_lock_path();

// Takes the lock, logging the outcome; nothing when this copy must not run.
std::optional<platform::FileLock> acquire_daemon_lock();

} // namespace telvane
