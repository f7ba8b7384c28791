// The live service and the plugin's answers against the emulator: nothing
// connected, a simulator that has written no state yet, a refused one, and a
// scripted race with its lap announcements.

#include "base/json/write.hpp"
#include "base/log.hpp"
#include "iracing_emulator/emulator.hpp"
#include "iracing_emulator/emulator_process.hpp"
#include "iracing_emulator/object_prefix.hpp"
#include "kerbwise/sim_bridge_plugin/live_sim_service.hpp"
#include "kerbwise/sim_bridge_plugin/sim_bridge_plugin.hpp"
#include "test_support/eventually.hpp"

#include <condition_variable>
#include <deque>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace kerbwise::sim_bridge_plugin;

constexpr std::array<std::string_view, 5> data_commands{
    "get_session", "get_telemetry", "get_extended_telemetry", "get_standings", "get_extras"};

LiveSimServiceOptions quick() {
    LiveSimServiceOptions options;
    options.sample_period = 5ms;
    options.idle_period = 10ms;
    options.refused_retry = 50ms;
    options.scan_period = 100ms;
    options.adapter_timing.open_retry = 10ms;
    options.adapter_timing.event_wait = 10ms;
    return options;
}

using test_support::eventually;

nlohmann::json json_answer(const LiveSimService& service, std::string_view command) {
    auto answer = answer_command(&service, command);
    EXPECT_TRUE(answer && *answer) << command;
    return answer && *answer ? nlohmann::json::parse(**answer) : nlohmann::json();
}

// The completed laps the service announced, in order, each with the
// telemetry answer of its announcement: taken on the service's thread, when
// the answers that report the lap are in place and before the next sample.
struct Announced {
    LapCompleted lap;
    nlohmann::json telemetry;
};

class Laps {
  public:
    LiveSimService::LapListener listener() {
        return [this](const LapCompleted& lap) {
            std::lock_guard lock(m_mutex);
            m_laps.push_back({lap, m_service ? json_answer(*m_service, "get_telemetry") : nlohmann::json()});
            m_arrived.notify_all();
        };
    }
    // The service whose telemetry comes with each lap from now on.
    void answered_by(const LiveSimService& service) {
        std::lock_guard lock(m_mutex);
        m_service = &service;
    }
    std::optional<Announced> next(std::chrono::milliseconds limit = 60s) {
        std::unique_lock lock(m_mutex);
        if (!m_arrived.wait_for(lock, limit, [&] { return !m_laps.empty(); }))
            return std::nullopt;
        Announced lap = m_laps.front();
        m_laps.pop_front();
        return lap;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<Announced> m_laps;
    const LiveSimService* m_service = nullptr;
};

class LiveSimServiceTest : public ::testing::Test {
  protected:
    iracing_emulator::ScopedObjectPrefix prefix;
    base::log::Capture capture{"info"};
    Laps laps;
};

void expect_not_connected(const LiveSimService* service) {
    auto sims = nlohmann::json::parse(**answer_command(service, "get_available_sims"));
    ASSERT_FALSE(sims.empty());
    EXPECT_EQ(sims[0], (nlohmann::json{{"simulator", "iracing"}, {"connected", false}, {"error", nullptr}}));
    for (std::string_view command : data_commands)
        EXPECT_EQ(answer_command(service, command),
                  base::CommandResult(std::unexpected("Simulator not connected")))
            << command;
}

TEST_F(LiveSimServiceTest, WithoutASimulatorNothingIsConnected) {
    expect_not_connected(nullptr); // before the windows exist
    LiveSimService service(quick(), laps.listener());
    std::this_thread::sleep_for(50ms);
    expect_not_connected(&service);
    EXPECT_FALSE(answer_command(&service, "get_lap"));
}

TEST_F(LiveSimServiceTest, ASimulatorWithoutAStateIsAnsweredAtOnce) {
    auto emulator = iracing_emulator::IRacingEmulator::create(); // connected, but no tick written yet
    ASSERT_TRUE(emulator) << emulator.error();
    // The bridge's own standings query would wait ten minutes for a first
    // state, far longer than a busy machine takes to answer.
    LiveSimServiceOptions options = quick();
    options.adapter_timing.standings_wait = 60s;
    LiveSimService service(options, laps.listener());
    ASSERT_TRUE(eventually([&] {
        return capture.contains(base::log::Level::Info, "kerbwise::sim_bridge_plugin",
                                "Reading live data from iRacing");
    }));
    auto started = std::chrono::steady_clock::now();
    expect_not_connected(&service);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);

    // The reader takes the first tick it sees only as its starting point.
    ASSERT_TRUE(eventually([&] {
        emulator->tick();
        return service.data() != nullptr;
    }));
    EXPECT_EQ(json_answer(service, "get_available_sims")[0]["connected"], true);
}

TEST_F(LiveSimServiceTest, MemoryOfAnotherVersionIsReportedAsAnError) {
    auto emulator = iracing_emulator::IRacingEmulator::create();
    ASSERT_TRUE(emulator) << emulator.error();
    emulator->set_version(1);
    LiveSimService service(quick(), laps.listener());
    ASSERT_TRUE(eventually([&] { return service.available_sims()[0].error.has_value(); }));
    EXPECT_EQ(service.available_sims()[0].error, "Not connected: iRacing not running or not accessible");
    EXPECT_FALSE(service.available_sims()[0].connected);
    EXPECT_EQ(service.data(), nullptr);
}

// Halfway round its fourth lap the car slows to a crawl (an hour a lap)
// while the session's clock keeps the race's rate (a minute a second), so
// the test has all the time it needs and no fourth lap comes; the race ends
// when the simulator quits. The pace changes far from the line, as a real
// car's does: the looks around the line see one pace, and time the line
// exactly, unless a busy machine holds them half a lap apart.
TEST_F(LiveSimServiceTest, AScriptedRace) {
    LiveSimService service(quick(), laps.listener());
    laps.answered_by(service);
    auto race = iracing_emulator::start_emulator_process(R"(session cars=6 player=2 name=RACE sectors=3
pace lap=90 wall=1.5s
laps 3
incident 2
flag yellow
wait 750ms
pace lap=216000 wall=3600s
hold
)");
    ASSERT_TRUE(race) << race.error();
    ASSERT_TRUE(eventually([&] { return service.available_sims()[0].connected; }));

    auto session = json_answer(service, "get_session");
    EXPECT_EQ(session["sessionType"], "Race");
    EXPECT_EQ(session["lapsTotal"], 0); // the simulator's 32767: no lap limit
    EXPECT_EQ(session["flag"], "green");
    EXPECT_EQ(session["carCount"], 6);
    EXPECT_EQ(session["track"]["name"], "Spa-Francorchamps");
    EXPECT_EQ(json_answer(service, "get_extras")["sim"], "iracing");
    EXPECT_EQ(json_answer(service, "get_standings")["playerIdx"], 2);
    auto extended = json_answer(service, "get_extended_telemetry");
    EXPECT_TRUE(extended.contains("speedKph") && extended.contains("clutch") && extended.contains("tires"));

    for (int lap_number = 1; lap_number <= 3; ++lap_number) {
        auto announced = laps.next();
        ASSERT_TRUE(announced) << "lap " << lap_number;
        const LapCompleted& lap = announced->lap;
        // The page takes a lap reported by the event and by its poll as one
        // only when the two times are the same number.
        const nlohmann::json& telemetry = announced->telemetry;
        EXPECT_EQ(lap.lap_number, lap_number);
        EXPECT_EQ(telemetry["lastLapTime"].dump(), base::json::to_json(lap.lap_time));
        EXPECT_EQ(telemetry["lap"], lap_number + 1);
        EXPECT_NEAR(lap.lap_time, 90.0, 0.1);
        if (lap_number > 1) {
            ASSERT_EQ(lap.sectors.size(), 3u);
            EXPECT_NEAR(lap.sectors[0] + lap.sectors[1] + lap.sectors[2], lap.lap_time, 0.1);
            EXPECT_FALSE(telemetry["fuelPerLap"].is_null());
        }
    }
    ASSERT_TRUE(eventually([&] { return json_answer(service, "get_session")["flag"] == "yellow"; }));
    EXPECT_EQ(json_answer(service, "get_standings")["drivers"][1]["license"]["incidents"], 2);
    EXPECT_FALSE(laps.next(100ms)) << "a lap announced twice";

    race->terminate(); // the simulator quits
    ASSERT_TRUE(eventually([&] { return service.data() == nullptr; }));
    expect_not_connected(&service);
}

// A bridge of the user's own that re-creates the simulator's memory at
// another size does so under connected readers while the ticks go on: the
// service drops the connection and reads the memory again, as a new
// simulator's, once it is whole.
TEST_F(LiveSimServiceTest, AMemoryCutOrReplacedUnderTheReaderIsReadAgainOnceWhole) {
    using base::log::Level;
    struct Case {
        std::string_view name;
        std::string_view change; // script lines, while the car drives on
        std::string drop;        // the reader's line
    };
    const Case cases[] = {
        {"cut to one page, then restored", "cut 4096\nwait 1s\nrestore\n",
         fmt::format("iRacing's memory changed its size from {} to 4096 bytes: connecting again",
                     iracing_emulator::layout::usual_mapping_size)},
        {"replaced by a smaller one", "replace 262144\n",
         "iRacing's memory was replaced or removed: connecting again"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        capture.clear();
        LiveSimService service(quick(), {});
        auto race = iracing_emulator::start_emulator_process(
            "session cars=6 player=2 name=RACE\npace lap=90 wall=1.5s\nwait 3s\n" + std::string(c.change) +
            "hold\n");
        ASSERT_TRUE(race) << race.error();
        ASSERT_TRUE(eventually([&] { return service.data() != nullptr; }));
        ASSERT_TRUE(eventually([&] {
            return capture.contains(Level::Warn, "sim_bridge::adapters::iracing::shared_memory", c.drop);
        }));
        ASSERT_TRUE(eventually([&] {
            auto connections = capture.messages("kerbwise::sim_bridge_plugin", Level::Info);
            return std::count(connections.begin(), connections.end(), "Reading live data from iRacing") >=
                       2 &&
                   service.data() != nullptr;
        }));
        double session_time = json_answer(service, "get_telemetry")["sessionTime"];
        EXPECT_TRUE(
            eventually([&] { return json_answer(service, "get_telemetry")["sessionTime"] > session_time; }));
        race->terminate();
    }
}

} // namespace
