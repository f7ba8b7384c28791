// The daemon's data folder is its user's alone: made so at a first start,
// and narrowed at a start over the wider folders and files an earlier run
// left (the database, its journal and shared memory, the telemetry files).

#include "telvane_fixture.hpp"

#include <fstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using telvane::testing::TelvaneTest;

unsigned mode_of(const fs::path& path) {
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// A path below the Orbel folder ("" for the folder itself) and its mode.
using Entry = std::pair<std::string, unsigned>;

class PrivateFilesTest : public TelvaneTest {
  protected:
    // The entries' paths with the modes they have now.
    std::vector<Entry> modes_now(const std::vector<Entry>& entries) const {
        std::vector<Entry> out;
        for (const auto& [path, mode] : entries)
            out.emplace_back(path, mode_of(path.empty() ? orbel() : orbel() / path));
        return out;
    }
};

const std::vector<Entry> database_entries = {{"", 0700},
                                             {"activities.db", 0600},
                                             {"activities.db-wal", 0600},
                                             {"activities.db-shm", 0600},
                                             {"telvane.lock", 0600}};

TEST_F(PrivateFilesTest, AFirstStartMakesTheFolderAndItsFilesPrivate) {
    auto daemon = running_telvane();
    // The journal files exist while the daemon holds the database open.
    EXPECT_EQ(modes_now(database_entries), database_entries);
    EXPECT_EQ(stop(daemon), 0);
}

TEST_F(PrivateFilesTest, AStartNarrowsWhatAnEarlierRunLeftWide) {
    {
        auto first = running_telvane();
        first.kill(); // as a crash ends it: the journal files stay
    }
    std::vector<Entry> entries = database_entries;
    entries.insert(entries.end(), {{"telemetry", 0700},
                                   {"telemetry/sess_1", 0700},
                                   {"telemetry/sess_1/lap_001.bin", 0600},
                                   {"telemetry/sess_1/_active_sess_1.bin", 0600}});
    fs::create_directories(orbel() / "telemetry" / "sess_1");
    for (const char* name : {"lap_001.bin", "_active_sess_1.bin"})
        std::ofstream(orbel() / "telemetry" / "sess_1" / name) << "samples";
    for (const auto& [path, mode] : entries) {
        fs::path place = path.empty() ? orbel() : orbel() / path;
        ASSERT_TRUE(fs::exists(place)) << path;
        fs::permissions(place, fs::is_directory(place) ? fs::perms(0755) : fs::perms(0644));
    }
    // What a link points at is not the daemon's to change.
    fs::path outside = data_home() / "shared.txt";
    std::ofstream(outside) << "x";
    fs::permissions(outside, fs::perms(0644));
    fs::create_symlink(outside, orbel() / "telemetry" / "shared.txt");

    auto daemon = running_telvane();
    EXPECT_EQ(modes_now(entries), entries);
    EXPECT_EQ(mode_of(outside), 0644u);
    auto client = connect();
    EXPECT_EQ(client.request(R"({"type":"Ping"})"), R"({"type":"Pong"})");
    EXPECT_EQ(stop(daemon), 0);
}

} // namespace
