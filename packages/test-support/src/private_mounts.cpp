/*
 * Makes mounts and a disk-filling file whose undoing is tied to an object: Mount detaches its
 * target, FullDisk unlinks its filler. enter_private_mounts() has to succeed on the thread first,
 * as the mounting functions do not check and act in whatever namespace the thread is in. In both
 * classes an empty path means nothing to undo, which is how a move hands over the duty.
 */
#include "test_support/private_mounts.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace test_support {
namespace {

std::string failure(std::string_view what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

} // namespace

std::expected<void, std::string> enter_private_mounts() {
    // Kept per thread because unshare moves only the calling one.
    static thread_local bool entered = false;
    if (entered)
        return {};
    if (::unshare(CLONE_NEWNS) != 0)
        return std::unexpected(failure("cannot make a mount namespace", errno));
    // Mounts made here stay here: a shared root would pass them on to the machine.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::unexpected(failure("cannot make the mounts private", errno));
    // Set only after both steps, so a call that failed halfway is tried again in full.
    entered = true;
    return {};
}

std::expected<Mount, std::string> Mount::tmpfs(const std::filesystem::path& at, std::size_t bytes) {
    std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        return std::unexpected(failure("cannot mount a tmpfs at " + at.string(), errno));
    return Mount(at);
}

std::expected<Mount, std::string> Mount::read_only(const std::filesystem::path& path) {
    if (::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return std::unexpected(failure("cannot bind " + path.string(), errno));
    // Owned before the remount, so that a failure there takes the bind mount away again on return.
    Mount mount(path);
    // A bind mount takes its flags only from a remount of its own.
    if (::mount(nullptr, path.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        return std::unexpected(failure("cannot make " + path.string() + " read-only", errno));
    return mount;
}

Mount::Mount(Mount&& other) noexcept : m_target(std::exchange(other.m_target, {})) {}

Mount& Mount::operator=(Mount&& other) noexcept {
    if (this != &other) {
        unmount();
        m_target = std::exchange(other.m_target, {});
    }
    return *this;
}

Mount::~Mount() {
    unmount();
}

// Clearing the path makes a second call do nothing.
void Mount::unmount() {
    if (!m_target.empty())
        (void)::umount2(m_target.c_str(), MNT_DETACH);
    m_target.clear();
}

std::expected<FullDisk, std::string> FullDisk::fill(const std::filesystem::path& folder) {
    std::filesystem::path filler = folder / "filler";
    // O_EXCL refuses a "filler" that is already there, so a folder holds one FullDisk at a time
    // and no existing file is overwritten or removed.
    int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected(failure("cannot create " + filler.string(), errno));
    // Owned from here on, so the error return below also removes the file.
    FullDisk full(filler);
    // Written, not reserved: what a real full disk leaves is no free block at all.
    std::vector<char> block(64 * 1024, 'x');
    std::size_t size = block.size();
    // Each ENOSPC halves the block, from 65536 down to 1 and then 0, so the loop ends when not
    // even one byte fits. A short write keeps the size and tries again.
    while (size > 0) {
        ssize_t written = ::write(fd, block.data(), size);
        if (written < 0 && errno == ENOSPC)
            size /= 2; // the last blocks, to the last byte
        else if (written < 0) {
            int error = errno;
            ::close(fd);
            return std::unexpected(failure("cannot fill " + filler.string(), error));
        }
    }
    ::close(fd);
    return full;
}

FullDisk::FullDisk(FullDisk&& other) noexcept : m_filler(std::exchange(other.m_filler, {})) {}

FullDisk& FullDisk::operator=(FullDisk&& other) noexcept {
    if (this != &other) {
        free();
        m_filler = std::exchange(other.m_filler, {});
    }
    return *this;
}

// fill() has closed the file by then, so the unlink gives its space back.
void FullDisk::free() {
    if (!m_filler.empty())
        (void)::unlink(m_filler.c_str());
    m_filler.clear();
}

} // namespace test_support
