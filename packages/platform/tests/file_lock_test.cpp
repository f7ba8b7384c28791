#include "platform/file_lock.hpp"
#include "test_support/temp_folder.hpp"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using platform::FileLock;

class FileLockTest : public ::testing::Test {
  protected:
    test_support::TempFolder m_temp{"kwtest-lock"};
    const fs::path& m_folder = m_temp.path();

    // What another process's probe sees: the lock tried through a descriptor opened read-only.
    bool probe_finds_it_locked(const fs::path& path) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close(fd);
        return locked;
    }
};

TEST_F(FileLockTest, OneHolderAtATimeAndReleasedWithTheOwner) {
    fs::path path = m_folder / "telvane.lock";
    {
        auto first = FileLock::try_acquire(path);
        ASSERT_TRUE(first) << first.error().code.message();
        EXPECT_TRUE(probe_finds_it_locked(path));
        auto second = FileLock::try_acquire(path);
        ASSERT_FALSE(second);
        EXPECT_EQ(second.error().refusal, FileLock::Refusal::HeldElsewhere);
        EXPECT_EQ(second.error().code, std::errc::resource_unavailable_try_again);
    }
    EXPECT_FALSE(probe_finds_it_locked(path));
    // A file left by an earlier holder does not block, and nothing is ever written to it.
    EXPECT_TRUE(FileLock::try_acquire(path));
    EXPECT_EQ(fs::file_size(path), 0u);
}

TEST_F(FileLockTest, AFileThatCannotBeOpenedIsNotReportedAsHeld) {
    auto missing_folder = FileLock::try_acquire(m_folder / "absent" / "telvane.lock");
    ASSERT_FALSE(missing_folder);
    EXPECT_EQ(missing_folder.error().refusal, FileLock::Refusal::CannotOpen);
    EXPECT_EQ(missing_folder.error().code, std::errc::no_such_file_or_directory);
}

} // namespace
