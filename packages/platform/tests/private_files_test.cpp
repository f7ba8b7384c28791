// Private folders and files: what is narrowed below a folder, what is left
// alone (links and what they point at), and files created private.

#include "platform/private_files.hpp"
#include "test_support/temp_folder.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

class PrivateFilesTest : public ::testing::Test {
  protected:
    test_support::TempFolder m_temp{"kwtest-private"};
    const fs::path& m_folder = m_temp.path();

    // lstat keeps a link from being followed, and the 07777 mask keeps set-id and sticky bits
    // visible, so 02755 is not mistaken for 0755.
    static unsigned mode_of(const fs::path& path) {
        struct stat info{};
        EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    }
};

TEST_F(PrivateFilesTest, EverythingBelowLosesTheRightsOfOthers) {
    enum class Kind { File, Folder, Fifo };
    // The mode set before the call and the one expected after it. Files and the pipe keep only the
    // owner's bits, so 0444 becomes 0400 and 02755 becomes 0700; folders end at 0700, even one
    // that began at 0500.
    struct Case {
        std::string path;
        Kind kind;
        unsigned before;
        unsigned after;
    };
    // Parents before what they hold.
    const std::vector<Case> cases = {
        {"activities.db", Kind::File, 0644, 0600},
        {"activities.db-wal", Kind::File, 0664, 0600},
        {"activities.db-shm", Kind::File, 0666, 0600},
        {"private.key", Kind::File, 0600, 0600},
        {"read-only", Kind::File, 0444, 0400},
        {"tool", Kind::File, 02755, 0700},
        {"pipe", Kind::Fifo, 0666, 0600},
        {"telemetry", Kind::Folder, 0755, 0700},
        {"telemetry/s1", Kind::Folder, 03777, 0700},
        {"telemetry/s1/lap_001.bin", Kind::File, 0644, 0600},
        {"telemetry/s1/deeper/still/lap_002.bin", Kind::File, 0604, 0600},
        {"shut", Kind::Folder, 0500, 0700},
    };
    fs::path root = m_folder / "Orbel";
    fs::create_directory(root);
    for (const auto& c : cases) {
        fs::path path = root / c.path;
        // This also makes "deeper" and "still", which have no case of their own; the file inside
        // them shows that the walk reaches that depth.
        fs::create_directories(path.parent_path());
        // The pipe is made but not opened, since opening a FIFO for writing blocks until a reader
        // comes.
        if (c.kind == Kind::File)
            std::ofstream(path) << "x";
        else if (c.kind == Kind::Folder)
            fs::create_directory(path);
        else
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    }
    // Modes are set after everything exists, because the umask would filter modes given at
    // creation. Going backwards handles contents before the folder that holds them.
    for (auto it = cases.rbegin(); it != cases.rend(); ++it) // a closed folder last
        ASSERT_EQ(::chmod((root / it->path).c_str(), it->before), 0) << it->path;

    // Links, and what they point at, stay as they are.
    fs::path outside = m_folder / "outside";
    // This folder lies beside the root, so the call could reach it only by following one of the
    // two links below.
    fs::create_directory(outside);
    std::ofstream(outside / "shared.txt") << "x";
    fs::permissions(outside, fs::perms(0755));
    fs::permissions(outside / "shared.txt", fs::perms(0644));
    fs::create_symlink(outside / "shared.txt", root / "file-link");
    fs::create_directory_symlink(outside, root / "telemetry" / "folder-link");

    EXPECT_TRUE(platform::make_contents_private(root));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(mode_of(root / c.path), c.after);
    }
    EXPECT_EQ(mode_of(outside), 0755u);
    EXPECT_EQ(mode_of(outside / "shared.txt"), 0644u);
    EXPECT_TRUE(fs::is_symlink(root / "file-link"));

    // A root that is missing or is no folder is reported as an error, not taken as an empty
    // folder.
    EXPECT_EQ(platform::make_contents_private(m_folder / "missing").error(),
              std::errc::no_such_file_or_directory);
    EXPECT_EQ(platform::make_contents_private(root / "activities.db").error(), std::errc::not_a_directory);
}

TEST_F(PrivateFilesTest, CreatedFilesArePrivateWhateverTheUmask) {
    // With a umask of 0 no bits are masked, so the 0600 checked below must come from the call
    // itself. The umask belongs to the whole process and is put back before the other files are
    // made.
    mode_t usual = ::umask(0);
    EXPECT_TRUE(platform::create_private_file(m_folder / "new.db"));
    ::umask(usual);
    EXPECT_EQ(mode_of(m_folder / "new.db"), 0600u);
    EXPECT_EQ(fs::file_size(m_folder / "new.db"), 0u);

    // What is there already stays: its bytes, its mode, the folder, the link's missing target.
    std::ofstream(m_folder / "old.db") << "rows";
    fs::permissions(m_folder / "old.db", fs::perms(0644));
    fs::create_directory(m_folder / "folder.db");
    fs::create_symlink(m_folder / "target.db", m_folder / "link.db");
    // An existing entry of any of these three kinds counts as success. The dangling link tells
    // whether the call follows links: if it did, target.db would appear.
    for (const char* name : {"old.db", "folder.db", "link.db"})
        EXPECT_TRUE(platform::create_private_file(m_folder / name)) << name;
    EXPECT_EQ(mode_of(m_folder / "old.db"), 0644u);
    EXPECT_EQ(fs::file_size(m_folder / "old.db"), 4u);
    EXPECT_FALSE(fs::exists(m_folder / "target.db"));

    // The missing parent folder is not created on the way.
    EXPECT_EQ(platform::create_private_file(m_folder / "missing" / "new.db").error(),
              std::errc::no_such_file_or_directory);
}

} // namespace
