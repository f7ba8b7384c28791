/*
 * Runs listener and client against each other in one process, then checks the permission bits of
 * the sockets and folders that the platform calls leave on disk. Each test gets its own temporary
 * folder from the fixture, so a leftover socket file never meets another test.
 */
#include "platform/local_socket.hpp"
#include "test_support/temp_folder.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class LocalSocketTest : public ::testing::Test {
  protected:
    test_support::TempFolder m_temp{"kwtest-sock"};
    const fs::path& m_folder = m_temp.path();

    // lstat describes the entry itself, not a link's target. The mask keeps the set-id and sticky
    // bits too, so an expected 0600 also says that none of those is set.
    static unsigned mode_of(const fs::path& path) {
        struct stat info{};
        EXPECT_EQ(::lstat(path.c_str(), &info), 0);
        return info.st_mode & 07777;
    }
};

TEST_F(LocalSocketTest, OwnerOnlySocketWhosePeerIsKnown) {
    fs::path path = m_folder / "orbel-telvane";
    auto listener = platform::listen_local_socket(path);
    ASSERT_TRUE(listener) << listener.error().message();
    EXPECT_EQ(mode_of(path), 0600u);

    auto client = platform::connect_local_socket(path);
    ASSERT_TRUE(client) << client.error().message();
    // The connection already waits in the listener's backlog, so one thread can connect first and
    // accept afterwards.
    platform::UniqueFd served(::accept4(listener->get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(served);
    EXPECT_EQ(platform::peer_uid(served.get()), ::geteuid());
    EXPECT_EQ(platform::peer_uid(client->get()), ::geteuid());

    // The file of a server that is gone is replaced by the next one.
    listener->reset();
    client->reset();
    // Closing a Unix socket does not unlink its path: the file remains, but with no listener
    // behind it a connect fails.
    ASSERT_TRUE(fs::is_socket(path));
    EXPECT_FALSE(platform::connect_local_socket(path));
    auto next = platform::listen_local_socket(path);
    ASSERT_TRUE(next) << next.error().message();
    EXPECT_TRUE(platform::connect_local_socket(path));
}

TEST_F(LocalSocketTest, RefusesWhatItMustNotReplaceOrCannotName) {
    fs::path file = m_folder / "not-a-socket";
    std::ofstream(file) << "data";
    auto over_file = platform::listen_local_socket(file);
    ASSERT_FALSE(over_file);
    EXPECT_EQ(over_file.error(), std::errc::address_in_use);
    EXPECT_EQ(fs::file_size(file), 4u);

    // A Linux socket address holds 108 bytes of path, so 120 characters are too many whatever the
    // folder.
    auto too_long = platform::listen_local_socket(m_folder / std::string(120, 'x'));
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error(), std::errc::filename_too_long);
}

TEST_F(LocalSocketTest, PrivateDirectoryIsTheOwnersAlone) {
    fs::path created = m_folder / "Orbel" / "run";
    ASSERT_TRUE(platform::make_private_directory(created));
    EXPECT_EQ(mode_of(created), 0700u);

    fs::path widened = m_folder / "wide";
    fs::create_directory(widened);
    // Set separately because the umask filters the mode that create_directory gives.
    fs::permissions(widened, fs::perms::all);
    ASSERT_TRUE(platform::make_private_directory(widened));
    EXPECT_EQ(mode_of(widened), 0700u);

    std::ofstream(m_folder / "file") << "x";
    EXPECT_FALSE(platform::make_private_directory(m_folder / "file"));
}

} // namespace
