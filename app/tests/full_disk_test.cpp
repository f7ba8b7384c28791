// A race in the real program whose data folder fills up and frees again: the
// data folder is a small tmpfs of a mount namespace of the test's own (the
// test runs as root), filled with a file after lap 3 and freed two laps
// later. The laps that end meanwhile are kept in memory, the driver is told
// above the chat, the program's log says so, and once the disk has room
// again every lap is in both databases and has its telemetry file, once.

#include "iracing_emulator/emulator_process.hpp"
#include "iracing_emulator/object_prefix.hpp"
#include "support/database_rows.hpp"
#include "support/page_state.hpp"
#include "support/real_app_test.hpp"
#include "test_support/eventually.hpp"
#include "test_support/private_mounts.hpp"
#include "test_support/temp_folder.hpp"

#include <gtest/gtest.h>
#include <iostream>
#include <optional>
#include <vector>

namespace {

using kerbwise::testing::rows;
using test_support::eventually;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// 92.5 s laps in 8 s of real time, a dozen of them, then a long one.
constexpr std::string_view drive = R"(session track=Spa-Francorchamps cars=12 player=1 name=RACE
position 4
pace lap=92.5 wall=8s
laps 12
pace lap=92.5 wall=900s
hold
)";

// A tmpfs of its own size, seen by this process and its children only.
class SmallDisk {
  public:
    SmallDisk() {
        auto entered = test_support::enter_private_mounts();
        auto mounted = entered ? test_support::Mount::tmpfs(m_folder.path(), std::size_t{96} << 20)
                               : std::unexpected(entered.error());
        if (mounted)
            m_mount.emplace(std::move(*mounted));
        else
            m_refusal = mounted.error();
    }

    const std::string& refusal() const { return m_refusal; }
    fs::path path() const { return m_folder.path(); }

    // Takes every free byte of the disk; answers whether it could.
    bool fill() {
        auto filled = test_support::FullDisk::fill(path());
        if (filled)
            m_filler.emplace(std::move(*filled));
        return filled.has_value();
    }
    void free() { m_filler.reset(); }

  private:
    test_support::TempFolder m_folder;
    std::optional<test_support::Mount> m_mount;
    std::optional<test_support::FullDisk> m_filler;
    std::string m_refusal;
};

// The lap numbers of the query's first column, in its order.
std::vector<std::int64_t> laps_of(const fs::path& database, const std::string& sql, const std::string& id) {
    std::vector<std::int64_t> laps;
    for (const auto& row : rows(database, sql, id))
        if (row[0].is_number())
            laps.push_back(row[0].get<std::int64_t>());
    return laps;
}

class FullDisk : public kerbwise::testing::RealAppTest {
  protected:
    static void SetUpTestSuite() {
        using namespace kerbwise::testing;
        s_disk = std::make_unique<SmallDisk>();
        if (!s_disk->refusal().empty())
            return;
        start_app({.local_storage = {{stored_sign_in_key,
                                      stored_sign_in("seeded-token", {{"email", "d@example.com"}})}},
                   .environment = {{"XDG_DATA_HOME", s_disk->path().string()}}});
    }
    static void TearDownTestSuite() {
        RealAppTest::TearDownTestSuite();
        s_disk.reset();
    }
    void SetUp() override {
        if (!s_disk->refusal().empty())
            GTEST_SKIP() << s_disk->refusal();
        RealAppTest::SetUp();
    }

    static nlohmann::json page_value(const std::string& expression) {
        return app().in("main").run("done(" + expression + ")").value_or(nlohmann::json("webdriver failed"));
    }

    static inline std::unique_ptr<SmallDisk> s_disk;
};

TEST_F(FullDisk, LapsThatEndWhileTheDiskIsFullAreKeptAndWrittenOnceItHasRoom) {
    const fs::path session_db = s_disk->path() / "kerbwise" / "session_data.db";
    const fs::path activities_db = s_disk->path() / "Orbel" / "activities.db";
    iracing_emulator::ScopedObjectPrefix objects(
        real().home().environment(real().display().name())["KERBWISE_SHM_PREFIX"]);
    auto emulator = iracing_emulator::start_emulator_process(drive, {"--quiet"});
    ASSERT_TRUE(emulator) << emulator.error();

    const std::string page_session = "SELECT id FROM sessions";
    const std::string laps = "SELECT lap_number FROM laps WHERE session_id = ?1 ORDER BY lap_number";
    std::string session_id;
    ASSERT_TRUE(eventually(
        [&] {
            auto sessions = rows(session_db, page_session);
            if (sessions.size() != 1u)
                return false;
            session_id = sessions[0][0];
            return laps_of(session_db, laps, session_id).size() >= 3;
        },
        120s))
        << app().log();

    ASSERT_TRUE(s_disk->fill());
    const std::string notice = "document.querySelector('[data-unsaved-laps]')";
    auto laps_waiting = [&] {
        auto waiting = page_value(notice + "?.dataset.unsavedLaps ?? '0'");
        return waiting.is_string() ? std::stoi(waiting.get<std::string>()) : 0;
    };
    // Two laps end while the disk is full.
    auto simulator_lap = [&] {
        auto telemetry = app().in("main").invoke("plugin:sim-bridge|get_telemetry", nlohmann::json::object());
        return telemetry["ok"] == true ? telemetry["value"]["lap"].get<int>() : 0;
    };
    ASSERT_TRUE(eventually([&] { return simulator_lap() >= 6; }, 120s)) << app().log();
    EXPECT_TRUE(eventually([&] { return laps_waiting() >= 2; }, 10s)) << app().log();
    auto shown = app().save_screenshot("main", "laps-not-saved");
    EXPECT_TRUE(shown) << shown.error();
    EXPECT_NE(page_value(notice + ".textContent").get<std::string>().find("Laps are not being saved"),
              std::string::npos);
    // The page's warning, in the program's log as well as the console.
    EXPECT_TRUE(app().log_shows("WARN  [data] Keeping a lap write until the store takes writes again", 1s))
        << app().log();

    s_disk->free();
    EXPECT_TRUE(eventually([&] { return page_value(notice + " === null") == true; }, 60s)) << app().log();
    // Until lap 8 has its row and its telemetry file.
    const std::string lap_files = "SELECT lap FROM telemetry_files WHERE session_id = ?1 AND file_path LIKE "
                                  "'%/lap_%' ORDER BY lap";
    std::vector<std::int64_t> recorded;
    ASSERT_TRUE(eventually(
        [&] {
            recorded = laps_of(activities_db, lap_files, session_id);
            return !recorded.empty() && recorded.back() >= 8;
        },
        120s))
        << app().log();
    ASSERT_EQ(real().quit(), 0) << app().log();

    // Every lap the simulator ended while the program ran, once, in both
    // databases and with its telemetry file (the lap under way at the close
    // has its incomplete one).
    recorded = laps_of(session_db, laps, session_id);
    ASSERT_FALSE(recorded.empty());
    std::vector<std::int64_t> expected;
    for (std::int64_t lap = 1; lap <= recorded.back(); ++lap)
        expected.push_back(lap);
    EXPECT_EQ(recorded, expected);
    auto shared =
        laps_of(activities_db, "SELECT lap_number FROM lap_times WHERE session_id = ?1 ORDER BY lap_number",
                session_id);
    EXPECT_EQ(shared, expected);
    auto files = laps_of(activities_db, lap_files, session_id);
    auto with_file =
        laps_of(activities_db, "SELECT DISTINCT lap FROM telemetry_files WHERE session_id = ?1 ORDER BY lap",
                session_id);
    std::erase_if(with_file, [&](std::int64_t lap) { return lap > recorded.back(); });
    EXPECT_EQ(with_file, expected);
    EXPECT_GE(files.size() + 1, expected.size())
        << "a lap file for every lap but the one ending at the close";
    for (const auto& database : {session_db, activities_db})
        EXPECT_EQ(rows(database, "PRAGMA integrity_check"), nlohmann::json::parse(R"([["ok"]])")) << database;
    std::cout << "Laps kept of " << expected.size() << " driven: session database " << recorded.size()
              << ", activity store " << shared.size() << ", telemetry files " << with_file.size() << "\n";
}

} // namespace
