#pragma once
// The single-instance lock: `telvane.lock` in the `Orbel` data folder
// (daemon_control::daemon_lock_path), held for the daemon's whole run. The
// desktop application tells whether the daemon runs by trying the same lock.

#include "platform/file_lock.hpp"

#include <optional>

namespace telvane {

// Takes the lock, logging the outcome; nothing when this copy must not run.
std::optional<platform::FileLock> acquire_daemon_lock();

} // namespace telvane
