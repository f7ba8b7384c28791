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

// Closes a descriptor when it goes out of scope; the mapping outlives it.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

std::expected<SharedMemory, std::error_code> SharedMemory::open_read_only(std::string_view windows_name) {
    Descriptor descriptor{::shm_open(posix_object_name(windows_name).c_str(), O_RDONLY, 0)};
    if (descriptor.fd < 0)
        return std::unexpected(last_error());
    struct stat info{};
    if (::fstat(descriptor.fd, &info) != 0)
        return std::unexpected(last_error());
    if (info.st_size <= 0)
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    auto size = static_cast<std::size_t>(info.st_size);
    void* address = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, descriptor.fd, 0);
    if (address == MAP_FAILED)
        return std::unexpected(last_error());
    return SharedMemory(address, size, false);
}

std::expected<SharedMemory, std::error_code> SharedMemory::create(std::string_view windows_name,
                                                                  std::size_t size) {
    if (size == 0)
        return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    std::string name = posix_object_name(windows_name);
    ::shm_unlink(name.c_str());
    Descriptor descriptor{::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR)};
    if (descriptor.fd < 0)
        return std::unexpected(last_error());
    if (::ftruncate(descriptor.fd, static_cast<off_t>(size)) != 0) {
        auto error = last_error();
        ::shm_unlink(name.c_str());
        return std::unexpected(error);
    }
    void* address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor.fd, 0);
    if (address == MAP_FAILED) {
        auto error = last_error();
        ::shm_unlink(name.c_str());
        return std::unexpected(error);
    }
    return SharedMemory(address, size, true);
}

bool SharedMemory::can_open(std::string_view windows_name) {
    Descriptor descriptor{::shm_open(posix_object_name(windows_name).c_str(), O_RDONLY, 0)};
    return descriptor.fd >= 0;
}

void SharedMemory::remove(std::string_view windows_name) {
    ::shm_unlink(posix_object_name(windows_name).c_str());
}

SharedMemory::SharedMemory(SharedMemory&& other) noexcept
    : m_address(std::exchange(other.m_address, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_writable(std::exchange(other.m_writable, false)) {}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
    if (this != &other) {
        unmap();
        m_address = std::exchange(other.m_address, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_writable = std::exchange(other.m_writable, false);
    }
    return *this;
}

SharedMemory::~SharedMemory() {
    unmap();
}

void SharedMemory::unmap() {
    if (m_address)
        ::munmap(m_address, m_size);
    m_address = nullptr;
    m_size = 0;
}

} // namespace platform
