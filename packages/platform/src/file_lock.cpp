#include "platform/file_lock.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

namespace platform {

std::expected<FileLock, FileLock::Error> FileLock::try_acquire(const std::filesystem::path& path) {
    // Never through a link planted at the lock's name; the file stays the
    // owner's alone, like the folders and sockets beside it.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd)
        return std::unexpected(Error{Refusal::CannotOpen, std::error_code(errno, std::system_category())});
    int result = 0;
    do {
        result = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        int error = errno;
        return std::unexpected(Error{error == EWOULDBLOCK ? Refusal::HeldElsewhere : Refusal::CannotLock,
                                     std::error_code(error, std::system_category())});
    }
    return FileLock(std::move(fd), path);
}

} // namespace platform
