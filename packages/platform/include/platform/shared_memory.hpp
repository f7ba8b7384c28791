#pragma once
// A named shared-memory object mapped into the process: the Linux form of a
// Windows file mapping (OpenFileMappingA / MapViewOfFile), named through
// posix_object_name.

#include "platform/unique_fd.hpp"

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>

namespace platform {

class SharedMemory {
  public:
    // Opens an existing object read-only and maps all of it (its size as the
    // kernel reports it). An empty object cannot be mapped.
    static std::expected<SharedMemory, std::error_code> open_read_only(std::string_view windows_name);

    // Removes any object of that name, then creates a zero-filled one of
    // `size` bytes, readable and writable by this user only, mapped
    // read-write.
    static std::expected<SharedMemory, std::error_code> create(std::string_view windows_name,
                                                               std::size_t size);

    // True when an object of that name exists and this process may read it.
    // Keeps nothing open.
    static bool can_open(std::string_view windows_name);

    // Removes the name; mappings that exist stay valid until they are closed.
    static void remove(std::string_view windows_name);

    // The object's size now, as the kernel reports it: another process may
    // cut or grow it under the mapping, whose length stays as it was. Bytes
    // of the mapping past the object's end must not be touched (the access
    // faults), so a reader looks here before it reads. Nothing when the
    // kernel does not answer.
    std::optional<std::size_t> object_size() const;

    // Copies the object's bytes from `offset` into `into` through its
    // descriptor, not the mapping: where the object ends sooner (cut under
    // the mapping) the copy comes short, where a read of the mapping would
    // fault. Answers the bytes copied.
    std::size_t read(std::size_t offset, std::span<std::byte> into) const;

    // True while `windows_name` still names the object this one maps (not
    // removed, nor replaced by another object of that name).
    bool is_named(std::string_view windows_name) const;

    // Cuts or grows the object (a writable one only); the mapping keeps its
    // length, and its bytes past the new end must not be touched until the
    // object grows back over them.
    std::expected<void, std::error_code> set_object_size(std::size_t size);

    SharedMemory(SharedMemory&& other) noexcept;
    SharedMemory& operator=(SharedMemory&& other) noexcept;
    ~SharedMemory();

    std::span<const std::byte> bytes() const { return {static_cast<const std::byte*>(m_address), m_size}; }
    // Empty for a read-only mapping.
    std::span<std::byte> writable_bytes() {
        return m_writable ? std::span<std::byte>{static_cast<std::byte*>(m_address), m_size}
                          : std::span<std::byte>{};
    }
    std::size_t size() const { return m_size; }

  private:
    SharedMemory(UniqueFd descriptor, void* address, std::size_t size, bool writable)
        : m_descriptor(std::move(descriptor)), m_address(address), m_size(size), m_writable(writable) {}
    void unmap();

    UniqueFd m_descriptor; // the object itself, for its size and identity
    void* m_address = nullptr;
    std::size_t m_size = 0;
    bool m_writable = false;
};

} // namespace platform
