#pragma once
// Test support: file systems of a test's own (a small tmpfs, a read-only
// bind mount), mounted in a mount namespace of this process's own so that
// the machine's mounts never change. The namespace is the calling thread's:
// that thread (the test's) and the processes it starts from then on see the
// mounts. It needs root; where it cannot be made the error says why, for the
// test to skip.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>

namespace test_support {

// Moves the calling thread into a mount namespace of its own whose mounts
// do not reach the machine's. Once is enough; later calls do nothing.
std::expected<void, std::string> enter_private_mounts();

// A mount, taken away (lazily, as files may still be open there) when the
// object goes.
class Mount {
  public:
    // A tmpfs of `bytes` at the folder `at`.
    static std::expected<Mount, std::string> tmpfs(const std::filesystem::path& at, std::size_t bytes);
    // `path` (a file or a folder) mounted over itself read-only.
    static std::expected<Mount, std::string> read_only(const std::filesystem::path& path);

    Mount(Mount&& other) noexcept;
    Mount& operator=(Mount&& other) noexcept;
    ~Mount();
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;

  private:
    explicit Mount(std::filesystem::path target) : m_target(std::move(target)) {}
    void unmount();

    std::filesystem::path m_target;
};

// A file in `folder` that takes every free byte of its file system, so that
// the next write there fails with ENOSPC; removed (the space given back)
// when the object goes, or by `free()`.
class FullDisk {
  public:
    static std::expected<FullDisk, std::string> fill(const std::filesystem::path& folder);

    FullDisk(FullDisk&& other) noexcept;
    FullDisk& operator=(FullDisk&& other) noexcept;
    ~FullDisk() { free(); }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    void free();

  private:
    explicit FullDisk(std::filesystem::path filler) : m_filler(std::move(filler)) {}

    std::filesystem::path m_filler;
};

} // namespace test_support
