/*
 * Memory that processes share by name: one side creates a writable object of a given size, others
 * map it read-only at the size it has when they open it. The descriptor is kept beside the mapping
 * because the object can be resized later; questions about its present size and identity go to the
 * descriptor, while the mapping keeps its first size. Destroying a handle gives up the mapping but
 * leaves the name.
 */
#include "platform/shared_memory.hpp"

#include "platform/object_name.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {
namespace {

std::error_code last_error() {
    return {errno, std::system_category()};
}

} // namespace

std::expected<SharedMemory, std::error_code> SharedMemory::open_read_only(std::string_view windows_name) {
    UniqueFd descriptor(::shm_open(posix_object_name(windows_name).c_str(), O_RDONLY | O_CLOEXEC, 0));
    if (!descriptor)
        return std::unexpected(last_error());
    struct stat info{};
    if (::fstat(descriptor.get(), &info) != 0)
        return std::unexpected(last_error());
    // A new object has no length until its creator sets one, and mmap() refuses a length of zero.
    // Opening it in that moment fails here.
    if (info.st_size <= 0)
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    auto size = static_cast<std::size_t>(info.st_size);
    void* address = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, descriptor.get(), 0);
    if (address == MAP_FAILED)
        return std::unexpected(last_error());
    return SharedMemory(std::move(descriptor), address, size, false);
}

std::expected<SharedMemory, std::error_code> SharedMemory::create(std::string_view windows_name,
                                                                  std::size_t size) {
    if (size == 0)
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    // Whoever has the older object open keeps it; the name leads to a new one from here on.
    // is_named() tells the two apart.
    std::string name = posix_object_name(windows_name);
    ::shm_unlink(name.c_str());
    UniqueFd descriptor(::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (!descriptor)
        return std::unexpected(last_error());
    if (::ftruncate(descriptor.get(), static_cast<off_t>(size)) != 0) {
        // The error is taken before shm_unlink() can change errno. The name is removed so that
        // nobody opens an object that was never finished.
        auto error = last_error();
        ::shm_unlink(name.c_str());
        return std::unexpected(error);
    }
    void* address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor.get(), 0);
    if (address == MAP_FAILED) {
        auto error = last_error();
        ::shm_unlink(name.c_str());
        return std::unexpected(error);
    }
    return SharedMemory(std::move(descriptor), address, size, true);
}

// Tests only that the name opens: an object still of size zero passes here, though
// open_read_only() refuses it.
bool SharedMemory::can_open(std::string_view windows_name) {
    UniqueFd descriptor(::shm_open(posix_object_name(windows_name).c_str(), O_RDONLY | O_CLOEXEC, 0));
    return static_cast<bool>(descriptor);
}

void SharedMemory::remove(std::string_view windows_name) {
    ::shm_unlink(posix_object_name(windows_name).c_str());
}

std::optional<std::size_t> SharedMemory::object_size() const {
    struct stat info{};
    if (!m_descriptor || ::fstat(m_descriptor.get(), &info) != 0 || info.st_size < 0)
        return std::nullopt;
    return static_cast<std::size_t>(info.st_size);
}

// Goes through the descriptor because touching a mapped page past the end of a shrunken object
// raises SIGBUS, while pread() just returns less. With a 100-byte object, offset 90 and room for
// 32 bytes, the first pread() gives 10, the next 0, and the result is 10.
std::size_t SharedMemory::read(std::size_t offset, std::span<std::byte> into) const {
    std::size_t copied = 0;
    while (m_descriptor && copied < into.size()) {
        ssize_t got = ::pread(m_descriptor.get(), into.data() + copied, into.size() - copied,
                              static_cast<off_t>(offset + copied));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // the object's end (or a descriptor that no longer reads)
        copied += static_cast<std::size_t>(got);
    }
    return copied;
}

// Compares device and inode, since a name can be removed and given to a new object. Our open
// descriptor keeps the old inode from being reused meanwhile.
bool SharedMemory::is_named(std::string_view windows_name) const {
    UniqueFd named(::shm_open(posix_object_name(windows_name).c_str(), O_RDONLY | O_CLOEXEC, 0));
    struct stat ours{}, theirs{};
    return named && m_descriptor && ::fstat(m_descriptor.get(), &ours) == 0 &&
           ::fstat(named.get(), &theirs) == 0 && ours.st_dev == theirs.st_dev && ours.st_ino == theirs.st_ino;
}

// Resizes the object only: m_address and m_size stay, so added bytes are not reached through this
// mapping. Handles from open_read_only() and moved-from ones are refused.
std::expected<void, std::error_code> SharedMemory::set_object_size(std::size_t size) {
    if (!m_writable)
        return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
    if (::ftruncate(m_descriptor.get(), static_cast<off_t>(size)) != 0)
        return std::unexpected(last_error());
    return {};
}

SharedMemory::SharedMemory(SharedMemory&& other) noexcept
    : m_descriptor(std::move(other.m_descriptor)), m_address(std::exchange(other.m_address, nullptr)),
      m_size(std::exchange(other.m_size, 0)), m_writable(std::exchange(other.m_writable, false)) {}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
    if (this != &other) {
        // The old mapping goes first; once m_address is overwritten nothing could unmap it.
        unmap();
        m_descriptor = std::move(other.m_descriptor);
        m_address = std::exchange(other.m_address, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_writable = std::exchange(other.m_writable, false);
    }
    return *this;
}

SharedMemory::~SharedMemory() {
    unmap();
}

// Uses the size that was mapped, not the object's present one. Clearing the fields makes a second
// call do nothing.
void SharedMemory::unmap() {
    if (m_address)
        ::munmap(m_address, m_size);
    m_address = nullptr;
    m_size = 0;
    m_descriptor.reset();
}

} // namespace platform
