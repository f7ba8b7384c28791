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
        EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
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
    // A link planted at the lock's name is not followed: its target is never created.
    fs::create_symlink(m_folder / "elsewhere", m_folder / "linked.lock");
    struct Case {
        fs::path path;
        std::errc code;
    };
    for (const Case& c : {Case{m_folder / "absent" / "telvane.lock", std::errc::no_such_file_or_directory},
                          Case{m_folder / "linked.lock", std::errc::too_many_symbolic_link_levels}}) {
        auto lock = FileLock::try_acquire(c.path);
        ASSERT_FALSE(lock) << c.path;
        EXPECT_EQ(lock.error().refusal, FileLock::Refusal::CannotOpen) << c.path;
        EXPECT_EQ(lock.error().code, c.code) << c.path;
    }
    EXPECT_FALSE(fs::exists(m_folder / "elsewhere"));
}

} // namespace
