#include "activity_store/daemon_control/daemon_control.hpp"
#include "activity_store/orbel_folder.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace activity_store::daemon_control {

std::filesystem::path daemon_lock_path() {
    return orbel_folder().value_or(std::filesystem::path(".") / orbel_folder_name) / lock_file_name;
}

bool is_lock_held(const std::filesystem::path& lock_file) {
    struct stat info{};
    if (::stat(lock_file.c_str(), &info) != 0)
        return false;
    // Read-only and never created: the file is the daemon's. O_NONBLOCK keeps
    // a FIFO of that name from holding up the window thread.
    int fd = ::open(lock_file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    // Granted: let go at once, so that a daemon starting now finds it free.
    if (!held)
        (void)::flock(fd, LOCK_UN);
    ::close(fd);
    return held;
}

bool is_daemon_running() {
    return is_lock_held(daemon_lock_path());
}

} // namespace activity_store::daemon_control
