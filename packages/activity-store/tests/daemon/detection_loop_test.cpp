// The detection loop in-process against the emulator, with short periods:
// what it connects to, the sessions it opens and closes, and what it does
// when the store refuses.

#include "activity_store/store.hpp"
#include "base/log.hpp"
#include "base/time.hpp"
#include "daemon_fixture.hpp"
#include "detection_loop.hpp"
#include "iracing_emulator/emulator.hpp"
#include "iracing_emulator/object_prefix.hpp"
#include "iracing_emulator/scripted_drive.hpp"
#include "iracing_emulator/stand_in_process.hpp"

#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using activity_store::testing::ok;
using base::log::Level;
using telvane::DaemonEvent;
using test_support::ChildProcess;
namespace event = telvane::event;

telvane::DetectionTiming short_periods() {
    telvane::DetectionTiming timing;
    timing.pass_period = 5ms;
    timing.paused_period = 20ms;
    timing.scan_interval = 50ms;
    timing.adapter.open_retry = 10ms;
    timing.adapter.event_wait = 10ms;
    timing.adapter.standings_wait = 10ms;
    return timing;
}

// A process named as a simulator, seen by the scan of this test only.
ChildProcess stand_in(const std::string& name) {
    auto child = iracing_emulator::start_stand_in(name);
    if (!child) {
        ADD_FAILURE() << child.error();
        std::abort();
    }
    return std::move(*child);
}

// The emulator in-process, driving a script on its own thread.
class Simulator {
  public:
    explicit Simulator(std::string_view script) {
        auto emulator = iracing_emulator::IRacingEmulator::create();
        if (!emulator) {
            ADD_FAILURE() << emulator.error();
            std::abort();
        }
        m_emulator.emplace(std::move(*emulator));
        m_drive.emplace(*m_emulator, *iracing_emulator::parse_drive_script(script));
        m_thread = std::jthread([this](std::stop_token stop) { m_drive->run(stop); });
    }
    ~Simulator() { quit(); }

    // The simulator goes away: its status cleared, its names removed.
    void quit() {
        if (m_thread.joinable()) {
            m_thread.request_stop();
            m_thread.join();
        }
        if (m_emulator)
            m_emulator->shutdown();
    }

  private:
    std::optional<iracing_emulator::IRacingEmulator> m_emulator;
    std::optional<iracing_emulator::ScriptedDrive> m_drive;
    std::jthread m_thread;
};

constexpr std::string_view on_track = "session track=\"Circuit de Spa-Francorchamps\" name=PRACTICE\nhold\n";
// Two laps a second: a lap activity on every one.
constexpr std::string_view lapping =
    "session track=\"Circuit de Spa-Francorchamps\" name=PRACTICE\npace lap=92.5 wall=500ms\nhold\n";

class DetectionLoopTest : public telvane::testing::DaemonStateTest {
  protected:
    void TearDown() override {
        stop_loop();
        DaemonStateTest::TearDown();
    }

    void start_loop(telvane::DetectionTiming timing = short_periods()) {
        m_loop = std::jthread(
            [this, timing](std::stop_token stop) { telvane::detection_loop(state(), stop, timing); });
    }
    void stop_loop() {
        if (m_loop.joinable()) {
            m_loop.request_stop();
            m_loop.join();
        }
    }

    // What `look` finds (a non-empty optional), asked again every few
    // milliseconds for up to ten seconds; nothing when it never finds it.
    template <class Look>
    static auto poll(Look look) -> decltype(look()) {
        for (auto give_up = std::chrono::steady_clock::now() + 10s;
             std::chrono::steady_clock::now() < give_up; std::this_thread::sleep_for(5ms))
            if (auto found = look())
                return found;
        return {};
    }

    // Waits until the daemon's target has logged `message` `times` times.
    bool logged(std::string_view message, std::size_t times = 1, Level level = Level::Info) {
        return poll([&]() -> std::optional<bool> {
                   auto all = lines(level);
                   if (static_cast<std::size_t>(std::count(all.begin(), all.end(), message)) >= times)
                       return true;
                   return std::nullopt;
               })
            .has_value();
    }

    std::vector<std::string> lines(Level level = Level::Info) { return m_capture.messages("telvane", level); }

    std::optional<activity_store::RaceSession> current() { return *state().current_session.read(); }

    // The current session once there is one (the start is logged before it is set).
    std::optional<activity_store::RaceSession> started() {
        return poll([&] { return current(); });
    }

    // Waits for the next ActivityDetected event; the events before it are dropped.
    std::optional<activity_store::RaceActivityRecord> next_activity() {
        return poll([&]() -> std::optional<activity_store::RaceActivityRecord> {
            for (auto& each : events())
                if (auto* detected = std::get_if<event::ActivityDetected>(&each))
                    return detected->record;
            return std::nullopt;
        });
    }

    std::size_t stored_activities() {
        auto all = activity_store::query_activities(state().store.database, {});
        return all ? all->size() : 0;
    }

    iracing_emulator::ScopedObjectPrefix m_prefix;
    base::log::Capture m_capture{"trace"};

  private:
    std::jthread m_loop;
};

TEST_F(DetectionLoopTest, AnotherSimulatorIsReportedOnEveryScanAndLeftAlone) {
    auto acc = stand_in("AC2-Win64-Shipping.exe");
    start_loop();
    ASSERT_TRUE(logged("Detected simulator: Acc", 3));
    stop_loop();
    auto debug = lines(Level::Debug);
    EXPECT_GE(std::count(debug.begin(), debug.end(), "Unsupported simulator: Acc"), 3);
    for (const auto& line : lines())
        EXPECT_TRUE(line == "Starting activity detection loop" || line == "Detected simulator: Acc" ||
                    line == "Detection loop stopped")
            << line;
    EXPECT_FALSE(state().sim_connected.load());
    EXPECT_TRUE(events().empty());
}

TEST_F(DetectionLoopTest, OpensASessionAndEndsItWhenTheSimulatorIsGone) {
    auto acc = stand_in("AC2-Win64-Shipping.exe"); // iRacing comes first in the scan
    auto iracing = stand_in("iRacingSim64DX11.exe");
    Simulator simulator(on_track);
    start_loop();
    ASSERT_TRUE(logged("Session started: practice on Circuit de Spa-Francorchamps"));
    auto session = started();
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->id.starts_with("sess_iracing_CircuitdeSpaFrancorchamps_")) << session->id;
    EXPECT_EQ(ok(activity_store::get_session(state().store.database, session->id)), session);
    EXPECT_EQ(*state().simulator.read(), "iRacing");

    // iRacing quits; with another simulator still running the session stays open.
    iracing.kill();
    simulator.quit();
    ASSERT_TRUE(logged("Detected simulator: Acc", 2));
    EXPECT_EQ(current(), session);
    acc.kill();
    ASSERT_TRUE(logged("Simulator disconnected"));
    stop_loop();

    auto stored = ok(activity_store::get_session(state().store.database, session->id));
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->ended_at);
    EXPECT_EQ(current(), std::nullopt);
    EXPECT_EQ(events(), (std::vector<DaemonEvent>{event::ConnectionChanged{"iRacing", true},
                                                  event::SessionStarted{*session},
                                                  event::ConnectionChanged{std::nullopt, false},
                                                  event::SessionEnded{session->id}}));
    auto all = lines();
    EXPECT_EQ(std::count(all.begin(), all.end(), "Session ended"), 0);
    EXPECT_EQ(std::count(all.begin(), all.end(), "Connected to iRacing"), 1);
}

// A simulator that goes while its process stays: the loop waits for its
// memory and connects again. (Whether the session survives depends on whether
// a pass read the vanishing state first, which ends it.)
TEST_F(DetectionLoopTest, ASimulatorThatComesBackIsConnectedAgain) {
    auto iracing = stand_in("iRacingSim64DX11.exe");
    std::optional<Simulator> simulator(std::in_place, on_track);
    start_loop();
    ASSERT_TRUE(logged("Connected to iRacing"));
    simulator.reset();
    ASSERT_TRUE(logged("Detected simulator: IRacing", 2)); // waiting for its memory again
    EXPECT_TRUE(state().sim_connected.load());             // until a scan finds no simulator
    simulator.emplace(on_track);
    ASSERT_TRUE(logged("Connected to iRacing", 2));
    stop_loop();
    std::size_t changes = 0;
    for (const auto& each : events())
        changes += std::holds_alternative<event::ConnectionChanged>(each);
    EXPECT_EQ(changes, 1u); // the flag never changed in between
}

// The simulator's process may outlive its memory by hours: a memory that
// does not come back live within the liveness window of its loss ends the
// session, at the time the connection was lost, and the loop scans again.
TEST_F(DetectionLoopTest, ASimulatorThatOutlivesItsMemoryEndsTheSessionWithinTheLivenessWindow) {
    auto iracing = stand_in("iRacingSim64DX11.exe"); // stays listed throughout
    Simulator simulator(on_track);
    auto timing = short_periods();
    timing.adapter.liveness = 500ms;
    start_loop(timing);
    auto session = started();
    ASSERT_TRUE(session);
    auto lost_at = std::chrono::system_clock::now();
    simulator.quit();
    ASSERT_TRUE(logged("Simulator disconnected"));
    auto disconnected_at = std::chrono::system_clock::now();
    EXPECT_LT(disconnected_at - lost_at, 5s) << "ten liveness windows";
    EXPECT_FALSE(state().sim_connected.load());
    EXPECT_EQ(current(), std::nullopt);

    auto stored = ok(activity_store::get_session(state().store.database, session->id));
    ASSERT_TRUE(stored && stored->ended_at);
    // Ended when the connection was lost, not when the window ran out.
    auto ended_at = *stored->ended_at;
    EXPECT_GE(ended_at, base::time::rfc3339_utc(std::chrono::floor<std::chrono::seconds>(lost_at)))
        << ended_at;
    EXPECT_LT(ended_at, base::time::rfc3339_utc(lost_at + 1s)) << ended_at;
    // Back to scanning: the stand-in is found again and waited for. The
    // scans before the disconnection are counted; the next may already have
    // come, and the one after it never does while the memory stays away.
    auto so_far = lines();
    auto disconnection = std::find(so_far.begin(), so_far.end(), "Simulator disconnected");
    auto scans = std::count(so_far.begin(), disconnection, "Detected simulator: IRacing");
    ASSERT_TRUE(logged("Detected simulator: IRacing", static_cast<std::size_t>(scans) + 1));
}

// A memory the reader refuses (another version) is warned about once, not
// at every scan, until the reason changes.
TEST_F(DetectionLoopTest, ARefusedMemoryIsWarnedAboutOnceForEachReason) {
    auto iracing = stand_in("iRacingSim64DX11.exe");
    Simulator simulator("version 1\nwait 1s\nversion 3\nhold\n");
    start_loop();
    ASSERT_TRUE(logged("Detected simulator: IRacing", 30));
    stop_loop();
    EXPECT_EQ(
        m_capture.messages("telvane", Level::Warn),
        (std::vector<std::string>{"Failed to connect to iRacing: Not connected: iRacing not running or not "
                                  "accessible",
                                  "Failed to connect to iRacing: Not connected: iRacing not running or not "
                                  "accessible"}));
    EXPECT_EQ(
        m_capture.messages("sim_bridge::adapters::iracing::shared_memory", Level::Warn),
        (std::vector<std::string>{"Failed to connect to iRacing: iRacing SDK version mismatch: expected 2, "
                                  "received 1",
                                  "Failed to connect to iRacing: iRacing SDK version mismatch: expected 2, "
                                  "received 3"}));
    EXPECT_EQ(m_capture.messages("sim_bridge::adapters::iracing", Level::Warn).size(), 2u);
}

TEST_F(DetectionLoopTest, RefusedStoreWritesAreLoggedAndTheLoopGoesOn) {
    auto iracing = stand_in("iRacingSim64DX11.exe");
    Simulator simulator(on_track);
    sql("CREATE TRIGGER refuse_insert BEFORE INSERT ON sessions BEGIN SELECT RAISE(ABORT, 'refused'); END");
    start_loop();
    ASSERT_TRUE(logged("Failed to store session: Database error: refused", 1, Level::Error));
    // The session is current all the same.
    ASSERT_TRUE(logged("Session started: practice on Circuit de Spa-Francorchamps"));
    auto session = started();
    ASSERT_TRUE(session);

    // Ending a stored session that the store refuses to update is logged, and still published.
    sql("DROP TRIGGER refuse_insert");
    ASSERT_TRUE(activity_store::upsert_session(state().store.database, state().store.source, *session));
    sql("CREATE TRIGGER refuse_update BEFORE UPDATE ON sessions BEGIN SELECT RAISE(ABORT, 'refused'); END");
    events();
    iracing.kill(); // first: a scan that still found it would wait for its memory
    simulator.quit();
    ASSERT_TRUE(logged("Failed to end session: Database error: refused", 1, Level::Error));
    ASSERT_TRUE(logged("Simulator disconnected"));
    stop_loop();
    EXPECT_EQ(events(), (std::vector<DaemonEvent>{event::ConnectionChanged{std::nullopt, false},
                                                  event::SessionEnded{session->id}}));
}

TEST_F(DetectionLoopTest, StoresWhatTheDetectorFindsUnderTheCurrentSession) {
    auto iracing = stand_in("iRacingSim64DX11.exe");
    Simulator simulator(lapping);
    start_loop();
    auto first = next_activity();
    ASSERT_TRUE(first);
    auto session = current();
    ASSERT_TRUE(session);
    EXPECT_EQ(first->session_id, session->id);
    EXPECT_EQ(first->category, "lap");
    EXPECT_EQ(first->activity_type, "lap_pb"); // the first lap after the session began
    EXPECT_EQ(first->source, activity_store::ActivitySource::Skimla);
    EXPECT_TRUE(logged("Activity detected: lap - lap_pb", 1, Level::Debug));
    auto stored = ok(activity_store::get_session_activities(state().store.database, session->id));
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored.front().id, first->id);

    // Switched off: the session stays and nothing more is stored; switched on, it goes on.
    state().detection_enabled = false;
    std::this_thread::sleep_for(50ms); // a pass under way ends
    std::size_t while_off = stored_activities();
    events();
    std::this_thread::sleep_for(1200ms); // two laps or more
    EXPECT_EQ(stored_activities(), while_off);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(current(), session);
    state().detection_enabled = true;
    auto later = next_activity();
    ASSERT_TRUE(later);
    EXPECT_EQ(later->session_id, session->id);
}

TEST_F(DetectionLoopTest, ActivitiesTheStoreRefusesAreLoggedAndDropped) {
    auto iracing = stand_in("iRacingSim64DX11.exe");
    Simulator simulator(lapping);
    sql("CREATE TRIGGER refuse BEFORE INSERT ON activities BEGIN SELECT RAISE(ABORT, 'refused'); END");
    start_loop();
    ASSERT_TRUE(logged("Failed to store activity: Database error: refused", 2, Level::Error));
    stop_loop();
    for (const auto& each : events())
        EXPECT_FALSE(std::holds_alternative<event::ActivityDetected>(each));
    EXPECT_EQ(stored_activities(), 0u);
}

TEST_F(DetectionLoopTest, NothingHappensWhileDetectionIsOff) {
    auto iracing = stand_in("iRacingSim64DX11.exe");
    Simulator simulator(on_track);
    state().detection_enabled = false;
    start_loop();
    std::this_thread::sleep_for(300ms); // several scan intervals
    EXPECT_FALSE(state().sim_connected.load());
    state().detection_enabled = true;
    ASSERT_TRUE(logged("Session started: practice on Circuit de Spa-Francorchamps"));
    auto all = lines();
    EXPECT_EQ(std::count(all.begin(), all.end(), "Detected simulator: IRacing"), 1);
}

} // namespace
