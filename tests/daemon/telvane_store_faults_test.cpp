// The daemon recording a race while its store cannot write: the data folder
// a small tmpfs filled and freed again, another program's write lock held
// past the busy timeout, the database read-only from the start. Every lap
// driven is kept once. The mounts live in a mount namespace of the test's
// own, so the test needs root; elsewhere it skips.

#include "activity_store/db/activity_database.hpp"
#include "activity_store/store.hpp"
#include "iracing_emulator/emulator_process.hpp"
#include "telvane_fixture.hpp"
#include "test_support/eventually.hpp"
#include "test_support/private_mounts.hpp"

#include <map>
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using telvane::testing::TelvaneTest;
using test_support::ChildProcess;

constexpr std::size_t data_folder_bytes = 8 * 1024 * 1024;

class StoreFaultsTest : public TelvaneTest {
  protected:
    void SetUp() override {
        TelvaneTest::SetUp();
        if (auto entered = test_support::enter_private_mounts(); !entered)
            GTEST_SKIP() << entered.error();
        auto mounted = test_support::Mount::tmpfs(data_home(), data_folder_bytes);
        ASSERT_TRUE(mounted) << mounted.error();
        m_data_folder.emplace(std::move(*mounted));
    }

    void TearDown() override {
        m_read_only.reset();
        m_data_folder.reset();
        TelvaneTest::TearDown();
    }

    void make_database_read_only() {
        auto mounted = test_support::Mount::read_only(db_path());
        ASSERT_TRUE(mounted) << mounted.error();
        m_read_only.emplace(std::move(*mounted));
    }

    // The lap activities of every stored session: lap number to how often it is stored.
    std::map<std::int64_t, int> stored_laps() {
        auto database = activity_store::db::ActivityDatabase::open(db_path());
        EXPECT_TRUE(database) << database.error().to_string();
        std::map<std::int64_t, int> laps;
        if (!database)
            return laps;
        activity_store::ActivityFilter filter;
        filter.categories = std::vector<std::string>{"lap"};
        auto found = activity_store::query_activities(*database, filter);
        EXPECT_TRUE(found) << found.error().to_string();
        for (const auto& lap : found ? *found : std::vector<activity_store::RaceActivityRecord>{})
            ++laps[lap.lap];
        return laps;
    }

    // What GetStatus names as the current session, and whether ListSessions
    // knows it. A connection of its own: the daemon closes idle ones.
    std::pair<std::optional<std::string>, bool> current_session() {
        auto client = connect();
        auto status = nlohmann::json::parse(client.request(R"({"type":"GetStatus"})").value_or("{}"));
        const auto& current = status["payload"]["current_session"];
        if (!current.is_string())
            return {std::nullopt, false};
        auto sessions =
            nlohmann::json::parse(client.request(R"(["ListSessions",{"limit":-1}])").value_or("{}"));
        for (const auto& session : sessions["payload"])
            if (session["id"] == current)
                return {current.get<std::string>(), true};
        return {current.get<std::string>(), false};
    }

  private:
    std::optional<test_support::Mount> m_data_folder;
    std::optional<test_support::Mount> m_read_only;
};

// What makes the store refuse writes, and from which lap to which it does.
enum class Fault { None, FullDisk, WriteLock };

struct RaceCase {
    std::string name;
    Fault fault;
    int from_lap; // 0: before the session starts
    int to_lap;
    std::string lap_wall; // a lap's length in wall time
};

// The car creeps while the daemon finds the simulator and opens its session,
// drives `laps` laps at a lap every `lap_wall`, then creeps on: no lap ends
// after the last.
std::string race_script(int laps, const std::string& lap_wall) {
    std::string script = "session track=Spa-Francorchamps cars=12 player=1 name=RACE\n"
                         "pace lap=92.5 wall=600s\nwait 6s\npace lap=92.5 wall=" +
                         lap_wall + "\n";
    for (int lap = 0; lap < laps; ++lap)
        script += "laps 1\n";
    return script + "pace lap=92.5 wall=600s\nhold\n";
}

TEST_F(StoreFaultsTest, EveryLapDrivenIsKeptOnceWhateverTheStoreRefusedMeanwhile) {
    constexpr int laps_driven = 6;
    // A lap outlasts a write that waits out the busy timeout (5 s): the
    // recorder looks at the simulator between two such waits.
    const std::vector<RaceCase> cases = {
        {"no fault", Fault::None, 0, 0, "2s"},
        {"disk full before the session starts", Fault::FullDisk, 0, 3, "2s"},
        {"disk full mid-race", Fault::FullDisk, 2, 5, "2s"},
        {"write lock held mid-race", Fault::WriteLock, 2, 4, "7s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(data_home(), ignored))
            fs::remove_all(entry.path(), ignored);

        auto daemon = running_telvane();
        std::optional<test_support::FullDisk> full;
        std::optional<base::sqlite::Connection> lock_holder;
        auto refuse_writes = [&] {
            if (c.fault == Fault::FullDisk) {
                auto filled = test_support::FullDisk::fill(orbel());
                ASSERT_TRUE(filled) << filled.error();
                full.emplace(std::move(*filled));
            } else if (c.fault == Fault::WriteLock) {
                auto opened = base::sqlite::Connection::open(db_path(), 5000);
                ASSERT_TRUE(opened) << opened.error().message;
                ASSERT_TRUE(opened->execute_batch("BEGIN IMMEDIATE"));
                lock_holder.emplace(std::move(*opened));
            }
        };
        if (c.fault != Fault::None && c.from_lap == 0)
            refuse_writes();
        auto emulator = iracing_emulator::start_emulator_process(race_script(laps_driven, c.lap_wall), {},
                                                                 test_support::Output::captured);
        ASSERT_TRUE(emulator) << emulator.error();
        for (int lap = 1; lap <= laps_driven; ++lap) {
            ASSERT_TRUE(emulator->wait_for("] laps 1")) << emulator->output();
            if (c.fault != Fault::None && lap == c.from_lap)
                refuse_writes();
            if (c.fault != Fault::None && lap == c.from_lap + 1) {
                auto [named, known] = current_session();
                EXPECT_TRUE(!named || known) << "GetStatus names " << *named << ", which is not stored";
            }
            if (lap == c.to_lap) {
                full.reset();
                lock_holder.reset();
            }
        }
        ASSERT_TRUE(emulator->wait_for("] hold")) << emulator->output();

        // The last lap's activity follows the line a moment later.
        test_support::eventually([&] { return stored_laps().size() == laps_driven; });
        auto [named, known] = current_session();
        EXPECT_TRUE(named && known) << "GetStatus names " << named.value_or("no session") << "\n"
                                    << joined(daemon.lines());
        EXPECT_EQ(stop(daemon), 0);
        auto laps = stored_laps();
        int kept = 0;
        for (int lap = 1; lap <= laps_driven; ++lap) {
            EXPECT_EQ(laps[lap], 1) << "lap " << lap << "\n" << joined(daemon.lines());
            kept += laps[lap] > 0 ? 1 : 0;
        }
        EXPECT_EQ(laps.size(), static_cast<std::size_t>(laps_driven)) << "laps that were not driven";
        std::printf("%s: %d of %d laps kept\n", c.name.c_str(), kept, laps_driven);
        auto lines = messages(daemon);
        if (c.fault != Fault::None) {
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                    [](const std::string& line) {
                                        return line.starts_with("Activities are not being stored");
                                    }),
                      1)
                << joined(daemon.lines());
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                    [](const std::string& line) {
                                        return line.starts_with("The store takes writes again");
                                    }),
                      1)
                << joined(daemon.lines());
        }
    }
}

// A database that can never take the recording is said at start, with the
// exit code of a store that cannot be opened.
TEST_F(StoreFaultsTest, ADatabaseThatRefusesWritesFromTheStartStopsTheStart) {
    fs::create_directories(orbel());
    {
        auto created = activity_store::db::ActivityDatabase::open(db_path());
        ASSERT_TRUE(created) << created.error().to_string();
    }
    make_database_read_only();
    auto daemon = start_telvane();
    EXPECT_EQ(daemon.wait_for_exit(test_support::busy_machine_budget), 1) << joined(daemon.lines());
    auto lines = messages(daemon);
    EXPECT_NE(
        std::find(
            lines.begin(), lines.end(),
            "Failed to initialize activity store: Database error: attempt to write a readonly database"),
        lines.end())
        << joined(daemon.lines());
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "Daemon started successfully"), lines.end())
        << joined(daemon.lines());
}

} // namespace
