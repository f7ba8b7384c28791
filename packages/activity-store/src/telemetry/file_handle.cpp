/*
 * Wraps the POSIX file calls so that each failure comes back as an error code and the descriptor
 * has a single owner. Reads and writes loop over partial transfers and start at the descriptor's
 * current offset, which they advance, so successive calls continue where the last one stopped.
 */
#include "file_handle.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace activity_store::telemetry {
namespace {

// Must run directly after the failed call, since a later library call may overwrite errno.
std::error_code last_error() {
    return {errno, std::generic_category()};
}

} // namespace

std::expected<FileHandle, std::error_code> FileHandle::open(const std::filesystem::path& path, int flags,
                                                            mode_t mode) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd < 0)
        return std::unexpected(last_error());
    return FileHandle(fd);
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    // Without this test, assigning a handle to itself would close the descriptor it is meant to
    // keep.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

FileHandle::~FileHandle() {
    if (m_fd >= 0)
        ::close(m_fd);
}

std::expected<std::size_t, std::error_code> FileHandle::read_up_to(std::span<std::uint8_t> buffer) const {
    std::size_t done = 0;
    while (done < buffer.size()) {
        ssize_t n = ::read(m_fd, buffer.data() + done, buffer.size() - done);
        if (n < 0) {
            // A signal arrived before any data was transferred, so the same read is simply tried
            // again.
            if (errno == EINTR)
                continue;
            return std::unexpected(last_error());
        }
        // Zero means end of file: the caller gets a count smaller than the buffer, not an error.
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::expected<std::vector<std::uint8_t>, std::error_code> FileHandle::read_to_end() const {
    constexpr std::size_t step = 64 * 1024;
    std::vector<std::uint8_t> bytes;
    // The size is only a first guess at the room needed (the file may change
    // meanwhile, or be sparse), so it reserves no more than a large lap needs.
    constexpr std::uint64_t largest_guess = 64 * 1024 * 1024;
    // A failed size query is ignored, because the loop below finds the end by reading.
    if (auto known = size())
        bytes.reserve(static_cast<std::size_t>(std::min(*known, largest_guess)));
    std::size_t used = 0;
    while (true) {
        if (bytes.size() - used < step)
            bytes.resize(used + step);
        auto n = read_up_to(std::span(bytes).subspan(used));
        if (!n)
            return std::unexpected(n.error());
        used += *n;
        // A buffer left partly unfilled proves the end was reached. For 100,000 bytes the first
        // pass fills 65,536 and goes on; the second grows the buffer to 131,072, reads 34,464 and
        // stops, and the resize trims the rest.
        if (used < bytes.size())
            break;
    }
    bytes.resize(used);
    return bytes;
}

// After an error, part of the bytes may already be in the file; the count is not reported.
std::expected<void, std::error_code> FileHandle::write_all(std::span<const std::uint8_t> bytes) const {
    while (!bytes.empty()) {
        ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(last_error());
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

std::expected<std::uint64_t, std::error_code> FileHandle::size() const {
    struct stat info{};
    if (::fstat(m_fd, &info) != 0)
        return std::unexpected(last_error());
    return static_cast<std::uint64_t>(info.st_size);
}

std::expected<void, std::error_code> FileHandle::truncate(std::uint64_t size) const {
    if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0)
        return std::unexpected(last_error());
    return {};
}

std::expected<void, std::error_code> FileHandle::sync_data() const {
    if (::fdatasync(m_fd) != 0)
        return std::unexpected(last_error());
    return {};
}

std::expected<void, std::error_code> FileHandle::close() {
    int fd = m_fd;
    // Cleared before closing, so the destructor cannot close the same number again, even when
    // close reports an error. A second call does nothing and succeeds.
    m_fd = -1;
    if (fd >= 0 && ::close(fd) != 0)
        return std::unexpected(last_error());
    return {};
}

} // namespace activity_store::telemetry
