#pragma once
// An exclusive lock on a file, held while the owner lives: the Linux form of
// `LockFileEx(LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY)` over the
// whole file. It is a `flock` lock, so another process can test it through a
// descriptor opened read-only, and it goes with the process, however that ends.

#include "platform/unique_fd.hpp"

#include <expected>
#include <filesystem>
#include <system_error>

namespace platform {

class FileLock {
  public:
    enum class Refusal {
        HeldElsewhere, // another open file holds the lock
        CannotOpen,    // the file could not be opened or created
        CannotLock,    // flock failed for another reason
    };
    struct Error {
        Refusal refusal;
        std::error_code code; // the system's reason
    };

    // Opens the file read-write (created empty when missing, never truncated)
    // and takes the lock without waiting. Nothing is ever written to it.
    static std::expected<FileLock, Error> try_acquire(const std::filesystem::path& path);

    const std::filesystem::path& path() const { return m_path; }

  private:
    FileLock(UniqueFd fd, std::filesystem::path path) : m_fd(std::move(fd)), m_path(std::move(path)) {}

    UniqueFd m_fd; // closing it releases the lock
    std::filesystem::path m_path;
};

} // namespace platform
