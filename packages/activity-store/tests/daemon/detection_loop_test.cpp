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
#include "test_support/busy_machine_budget.hpp"

#include <atomic>
#include <cstdio>
#include <ctime>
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
    // milliseconds for a busy machine's while; nothing when it never finds it.
    template <class Look>
    static auto poll(Look look) -> decltype(look()) {
        for (auto give_up = std::chrono::steady_clock::now() + test_support::busy_machine_budget;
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

    // What both status replies say of the connection: connected, and to which simulator.
    std::pair<bool, std::optional<std::string>> connection() {
        return {state().sim_connected.load(), *state().simulator.read()};
    }
    // Waits until the status replies say `expected`.
    bool says(std::pair<bool, std::optional<std::string>> expected) {
        return poll([&]() -> std::optional<bool> {
                   return connection() == expected ? std::optional(true) : std::nullopt;
               })
            .has_value();
    }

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
// memory, not connected meanwhile, and connects again.
TEST_F(DetectionLoopTest, ASimulatorThatComesBackIsConnectedAgain) {
    auto iracing = stand_in("iRacingSim64DX11.exe");
    std::optional<Simulator> simulator(std::in_place, on_track);
    start_loop();
    ASSERT_TRUE(logged("Connected to iRacing"));
    simulator.reset();
    ASSERT_TRUE(logged("Detected simulator: IRacing", 2)); // waiting for its memory again
    EXPECT_TRUE(says({false, std::nullopt}));
    simulator.emplace(on_track);
    ASSERT_TRUE(logged("Connected to iRacing", 2));
    EXPECT_TRUE(says({true, "iRacing"}));
    stop_loop();
    std::vector<DaemonEvent> changes;
    for (const auto& each : events())
        if (std::holds_alternative<event::ConnectionChanged>(each))
            changes.push_back(each);
    EXPECT_EQ(changes, (std::vector<DaemonEvent>{event::ConnectionChanged{"iRacing", true},
                                                 event::ConnectionChanged{std::nullopt, false},
                                                 event::ConnectionChanged{"iRacing", true}}));
}

// The simulator's process may outlive its memory by hours: a memory that
// does not come back live within the liveness window of its loss ends the
// session, at the time the connection was lost, and the loop scans again.
// The window is kept on a clock the test moves, so a busy machine's late
// passes can neither run it out early nor make it look long.
TEST_F(DetectionLoopTest, ASimulatorThatOutlivesItsMemoryEndsTheSessionWithinTheLivenessWindow) {
    auto iracing = stand_in("iRacingSim64DX11.exe"); // stays listed throughout
    Simulator simulator(on_track);
    auto timing = short_periods();
    timing.adapter.liveness = 500ms;
    auto moved = std::make_shared<std::atomic<std::int64_t>>(0);
    timing.adapter.clock = [moved, start = std::chrono::steady_clock::now()] {
        return start + std::chrono::milliseconds(moved->load());
    };
    start_loop(timing);
    auto session = started();
    ASSERT_TRUE(session);
    auto before_the_loss = lines();
    auto scans_while_connected =
        std::count(before_the_loss.begin(), before_the_loss.end(), "Detected simulator: IRacing");
    auto lost_at = std::chrono::system_clock::now();
    simulator.quit();
    // The loss is seen: the loop scans again, and waits for the memory.
    ASSERT_TRUE(logged("Detected simulator: IRacing", static_cast<std::size_t>(scans_while_connected) + 1));
    auto seen_lost = lines();
    EXPECT_EQ(std::count(seen_lost.begin(), seen_lost.end(), "Simulator disconnected"), 0)
        << "disconnected before the window ran out";
    // Just past the window, far short of the default of 30 s.
    auto window_out_at = std::chrono::system_clock::now();
    moved->store(600);
    ASSERT_TRUE(logged("Simulator disconnected"));
    // The line comes first, the state a moment later.
    EXPECT_TRUE(
        poll([&]() -> std::optional<bool> { return current() ? std::nullopt : std::optional(true); }));
    EXPECT_FALSE(state().sim_connected.load());

    auto stored = ok(activity_store::get_session(state().store.database, session->id));
    ASSERT_TRUE(stored && stored->ended_at);
    // Ended when the connection was lost, not when the window ran out.
    auto ended_at = *stored->ended_at;
    EXPECT_GE(ended_at, base::time::rfc3339_utc(std::chrono::floor<std::chrono::seconds>(lost_at)))
        << ended_at;
    EXPECT_LT(ended_at, base::time::rfc3339_utc(window_out_at)) << ended_at;
    // Back to scanning: the stand-in is found again and waited for. The
    // scans before the disconnection are counted; the next may already have
    // come, and the one after it never does while the memory stays away.
    auto so_far = lines();
    auto disconnection = std::find(so_far.begin(), so_far.end(), "Simulator disconnected");
    auto scans = std::count(so_far.begin(), disconnection, "Detected simulator: IRacing");
    ASSERT_TRUE(logged("Detected simulator: IRacing", static_cast<std::size_t>(scans) + 1));
}

// A stored time as a time point ("2026-05-01T10:00:00.125+00:00").
std::chrono::system_clock::time_point parsed_time(const std::string& text) {
    std::tm tm{};
    double seconds = 0;
    EXPECT_EQ(std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%lf", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                          &tm.tm_hour, &tm.tm_min, &seconds),
              6)
        << text;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return std::chrono::system_clock::from_time_t(timegm(&tm)) +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(
               std::chrono::duration<double>(seconds));
}

// How the simulator goes, and what comes after.
enum class Loss {
    None,       // it goes on running
    MemoryGoes, // its memory is gone, its process still listed
    TicksStop,  // it hangs: the memory stays ready, the tick count stops
};
// How long a hung simulator hangs.
enum class Hang { Long, EndsWithinTheWindow };
enum class Then {
    DaemonStops,   // the daemon is stopped (what its interrupt does)
    ProcessGoes,   // its process goes too, after a scan found it still there
    NewRun,        // a new run of the simulator, within the liveness window
    TicksAdvance,  // the hang ends within the liveness window: its ticks advance again
    WindowRunsOut, // nothing comes back
};

struct LossCase {
    const char* name;
    Loss loss;
    Then then;
    std::chrono::milliseconds liveness;
    bool connected_at_the_end;
    Hang hang = Hang::Long;
};

// The session recorded before the simulator went ends at the loss, seen
// from the loop: when the memory went, or when the window of the last tick
// ran out. Only ticks that advance again count as connected: from the loss
// on, while a reconnect waits for them, the status says not connected.
TEST_F(DetectionLoopTest, ASessionEndsWhenItsSimulatorWasLost) {
    const LossCase cases[] = {
        {"stopped while recording", Loss::None, Then::DaemonStops, 30s, true},
        {"stopped after the memory went", Loss::MemoryGoes, Then::DaemonStops, 30s, false},
        {"the process goes after the memory", Loss::MemoryGoes, Then::ProcessGoes, 30s, false},
        {"a new run within the window", Loss::MemoryGoes, Then::NewRun, 30s, true},
        {"a hung simulator", Loss::TicksStop, Then::WindowRunsOut, 2s, false},
        {"stopped while it hangs", Loss::TicksStop, Then::DaemonStops, 5s, false},
        // Lost 6 s into the hang, back 4 s later: before the window of the loss runs out.
        {"a hang that ends", Loss::TicksStop, Then::TicksAdvance, 6s, true, Hang::EndsWithinTheWindow},
    };
    constexpr std::string_view hangs = "session track=\"Circuit de Spa-Francorchamps\" name=PRACTICE\n"
                                       "wait 1s\nfreeze 600s\nhold\n";
    constexpr std::string_view hangs_10s = "session track=\"Circuit de Spa-Francorchamps\" name=PRACTICE\n"
                                           "wait 1s\nfreeze 10s\nhold\n";
    // Each case on its own: a failed assertion ends that case alone.
    auto check = [&](const LossCase& c) {
        auto iracing = stand_in("iRacingSim64DX11.exe");
        auto script = c.loss != Loss::TicksStop ? on_track : c.hang == Hang::Long ? hangs : hangs_10s;
        std::optional<Simulator> simulator(std::in_place, script);
        auto timing = short_periods();
        timing.adapter.liveness = c.liveness;
        m_capture.clear();
        start_loop(timing);
        auto session = started();
        ASSERT_TRUE(session);

        // The moments between which the session has to end.
        auto from = std::chrono::system_clock::now();
        if (c.loss == Loss::MemoryGoes)
            simulator.reset();
        if (c.loss != Loss::None) {
            ASSERT_TRUE(poll([&]() -> std::optional<bool> {
                if (m_capture.contains(Level::Warn, "sim_bridge::adapters::iracing::shared_memory",
                                       "iRacing connection lost - sim state returned None"))
                    return true;
                return std::nullopt;
            }));
        }
        // A pass notes the loss a moment after the updater: a whole second,
        // for a busy machine. Whatever follows comes later than that.
        auto to = std::chrono::system_clock::now() + 1s;
        if (c.loss != Loss::None)
            std::this_thread::sleep_until(to + 500ms);
        if (c.loss != Loss::None) {
            EXPECT_TRUE(says({false, std::nullopt})) << "lost, and no ticks seen since";
        }

        switch (c.then) {
        case Then::DaemonStops:
            if (c.loss == Loss::None)
                to = std::chrono::system_clock::now() + 1s;
            stop_loop();
            ASSERT_TRUE(logged("Detection loop stopped"));
            break;
        case Then::ProcessGoes: {
            auto so_far = lines();
            auto scans = std::count(so_far.begin(), so_far.end(), "Detected simulator: IRacing");
            ASSERT_TRUE(
                logged("Detected simulator: IRacing", static_cast<std::size_t>(scans) + 1)); // still listed
            iracing.kill();
            ASSERT_TRUE(logged("Simulator disconnected"));
            break;
        }
        case Then::NewRun:
            simulator.emplace(on_track);
            [[fallthrough]];
        case Then::TicksAdvance:
            ASSERT_TRUE(poll([&]() -> std::optional<bool> {
                if (auto now = current(); now && now->id != session->id)
                    return true;
                return std::nullopt;
            }));
            break;
        case Then::WindowRunsOut:
            ASSERT_TRUE(logged("Simulator disconnected"));
            break;
        }

        // The disconnection is logged a moment before the end is written.
        auto stored = poll([&]() -> std::optional<activity_store::RaceSession> {
            auto now = ok(activity_store::get_session(state().store.database, session->id));
            if (now && now->ended_at)
                return now;
            return std::nullopt;
        });
        ASSERT_TRUE(stored) << "the session never ended";
        auto ended_at = parsed_time(*stored->ended_at);
        EXPECT_GE(ended_at, std::chrono::floor<std::chrono::milliseconds>(from)) << *stored->ended_at;
        EXPECT_LT(ended_at, to) << *stored->ended_at;
        EXPECT_TRUE(c.connected_at_the_end ? says({true, "iRacing"}) : says({false, std::nullopt}));
        auto all = lines();
        const bool came_back = c.then == Then::NewRun || c.then == Then::TicksAdvance;
        EXPECT_EQ(std::count(all.begin(), all.end(), "Connected to iRacing"), came_back ? 2 : 1);
        if (came_back) {
            EXPECT_EQ(std::count(all.begin(), all.end(), "Simulator disconnected"), 0)
                << "back within the window";
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        check(c);
        stop_loop();
        // Whatever a failed case left, the next starts afresh.
        state().end_current_session([](const std::string&) {});
        state().set_connection_state(std::nullopt, telvane::SimConnection::Disconnected);
        events();
    }
}

// A memory the reader refuses (another version) is warned about once, not
// at every scan, until the reason changes; the simulator is told detected
// once for the whole refusal.
TEST_F(DetectionLoopTest, ARefusedMemoryIsWarnedAboutOnceForEachReason) {
    auto iracing = stand_in("iRacingSim64DX11.exe");
    Simulator simulator("version 1\nwait 1s\nversion 3\nhold\n");
    start_loop();
    ASSERT_TRUE(logged("Detected simulator: IRacing", 30, Level::Debug));
    stop_loop();
    auto all = lines();
    EXPECT_EQ(std::count(all.begin(), all.end(), "Detected simulator: IRacing"), 1);
    EXPECT_EQ(m_capture.messages("telvane", Level::Warn),
              (std::vector<std::string>{
                  "Failed to connect to iRacing: iRacing SDK version mismatch: expected 2, received 1",
                  "Failed to connect to iRacing: iRacing SDK version mismatch: expected 2, received 3"}));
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
    ASSERT_TRUE(logged("Session started: practice on Circuit de Spa-Francorchamps"));
    // A session whose row is not stored is never the current one.
    std::this_thread::sleep_for(200ms); // passes of the session, with their activities
    EXPECT_FALSE(current());
    EXPECT_TRUE(m_capture.messages("telvane", Level::Error).size() == 1) << "activities of no stored session";
    stop_loop();

    // Ending a stored session that the store refuses to update is logged, and still published.
    sql("DROP TRIGGER refuse_insert");
    start_loop();
    auto session = started();
    ASSERT_TRUE(session);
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
