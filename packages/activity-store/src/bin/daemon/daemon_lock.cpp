/*
 * Makes a single attempt at the daemon's file lock and turns the result into a go or no-go for the
 * caller. Success hands over the lock object; a refusal is logged and becomes an empty optional,
 * so the reason is found in the log alone.
 */
#include "daemon_lock.hpp"

#include "activity_store/daemon_control/daemon_control.hpp"
#include "base/text.hpp"
#include "platform/private_files.hpp"
#include "telvane_log.hpp"

namespace telvane {

std::optional<platform::FileLock> acquire_daemon_lock() {
    std::filesystem::path path = activity_store::daemon_control::daemon_lock_path();
    // The open below reports what matters.
    (void)platform::make_private_directory(path.parent_path());

    auto lock = platform::FileLock::try_acquire(path);
    if (lock) {
        telvane_log.info("Acquired daemon lock at {}", base::text::quoted(path.string()));
        return std::move(*lock);
    }
    const auto& error = lock.error();
    // A lock held elsewhere is an ordinary outcome, told as information; the other two are errors.
    switch (error.refusal) {
    case platform::FileLock::Refusal::HeldElsewhere:
        telvane_log.info("Another daemon instance is running (lock held): {}", error.code.message());
        telvane_log.info("Exiting - another instance is running");
        break;
    case platform::FileLock::Refusal::CannotOpen:
        telvane_log.error("Failed to open daemon lock file {}: {}", base::text::quoted(path.string()),
                          error.code.message());
        break;
    case platform::FileLock::Refusal::CannotLock:
        telvane_log.error("Failed to lock daemon lock file {}: {}", base::text::quoted(path.string()),
                          error.code.message());
        break;
    }
    // The held case has logged its own exit line above.
    if (error.refusal != platform::FileLock::Refusal::HeldElsewhere)
        telvane_log.info("Exiting - the daemon lock is unavailable");
    return std::nullopt;
}

} // namespace telvane
