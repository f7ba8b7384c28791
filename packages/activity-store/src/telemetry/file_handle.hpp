#pragma once
// A move-only owner of one open file descriptor, with the few whole-buffer
// reads and writes the telemetry files need. Errors are the system's.

#include "platform/private_files.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <sys/types.h>
#include <system_error>
#include <vector>

namespace activity_store::telemetry {

class FileHandle {
  public:
    // open(2) with O_CLOEXEC added; a file it creates is the user's alone.
    static std::expected<FileHandle, std::error_code> open(const std::filesystem::path& path, int flags,
                                                           mode_t mode = platform::private_file_mode);
    // Takes over a descriptor the caller opened.
    explicit FileHandle(int fd) : m_fd(fd) {}

    FileHandle(FileHandle&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    int fd() const { return m_fd; }

    // Fills the buffer unless the file ends first: the number of bytes read.
    std::expected<std::size_t, std::error_code> read_up_to(std::span<std::uint8_t> buffer) const;
    // Every remaining byte.
    std::expected<std::vector<std::uint8_t>, std::error_code> read_to_end() const;
    std::expected<void, std::error_code> write_all(std::span<const std::uint8_t> bytes) const;
    std::expected<std::uint64_t, std::error_code> size() const;
    std::expected<void, std::error_code> truncate(std::uint64_t size) const;
    std::expected<void, std::error_code> sync_data() const;
    // Closes now, reporting what close(2) reports.
    std::expected<void, std::error_code> close();

  private:
    int m_fd = -1;
};

} // namespace activity_store::telemetry
