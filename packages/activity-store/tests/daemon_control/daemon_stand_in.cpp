// Stands in for the telemetry daemon in the daemon-control tests: it takes
// the daemon's lock as the daemon does (the same file, an exclusive flock
// that fails at once when held) and holds it until it is ended.

#include "activity_store/daemon_control/daemon_control.hpp"

#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

int main() {
    auto path = activity_store::daemon_control::daemon_lock_path();
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return 1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return 0; // another copy runs
    for (;;)
        ::pause();
}
