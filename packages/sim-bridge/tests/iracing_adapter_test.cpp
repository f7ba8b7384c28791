/*
 * Runs the iRacing adapter against an emulator that writes the same kind of shared memory as the
 * simulator. Some tests start the emulator as a separate process driven by a timed script, which
 * suits exits, crashes and late starts; others create it in the test and call tick themselves,
 * which gives control over each state. The adapter takes its states on a thread of its own, so
 * tests poll for a result instead of expecting it right after a tick. Log lines are captured and
 * compared too, since how often something is reported is part of the behaviour under test.
 */
#include "base/log.hpp"
#include "iracing_emulator/emulator.hpp"
#include "iracing_emulator/emulator_process.hpp"
#include "iracing_emulator/object_prefix.hpp"
#include "iracing_emulator/scripted_drive.hpp"
#include "sim_bridge/adapters/iracing/iracing_adapter.hpp"
#include "sim_bridge/provider/auto_detect/detect_running_simulators.hpp"
#include "test_support/eventually.hpp"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using base::log::Level;
using iracing_emulator::IRacingEmulator;
using iracing_emulator::VarType;
using sim_bridge::SessionKind;
using sim_bridge::adapters::iracing::IRacingAdapter;
using sim_bridge::adapters::iracing::IRacingTiming;
using test_support::ChildProcess;

constexpr std::string_view adapter_target = "sim_bridge::adapters::iracing";
constexpr std::string_view reader_target = "sim_bridge::adapters::iracing::shared_memory";

// Short waits, and a monotonic clock the test can move forward.
struct Timing {
    // Shared with the clock handed to the adapter, so a skip made by the test reaches an adapter
    // that is already running. Atomic because the adapter's thread may read it at the same moment.
    std::shared_ptr<std::atomic<std::int64_t>> skipped_ms = std::make_shared<std::atomic<std::int64_t>>(0);

    IRacingTiming get() const {
        IRacingTiming timing;
        timing.open_retry = 10ms;
        timing.event_wait = 10ms;
        timing.standings_wait = 20ms;
        // Captures the pointer by value, so the clock keeps the counter alive even if it outlasts
        // this object. With 25000 in the counter it reads 25 seconds ahead of the steady clock.
        timing.clock = [skipped = skipped_ms] {
            return std::chrono::steady_clock::now() + std::chrono::milliseconds(*skipped);
        };
        return timing;
    }
    void skip(std::chrono::milliseconds time) const { *skipped_ms += time.count(); }
};

using test_support::eventually;

// Runs the script in another process, which can be terminated or killed like a real simulator. A
// failed start throws and so fails the test with the emulator's own message.
ChildProcess start_emulator(std::string_view script) {
    auto process = iracing_emulator::start_emulator_process(script);
    if (!process)
        throw std::runtime_error(process.error());
    return std::move(*process);
}

// Creates the emulator inside the test, where no tick is written until the test asks for one.
IRacingEmulator create_emulator(iracing_emulator::EmulatorOptions options = {}) {
    auto emulator = IRacingEmulator::create(std::move(options));
    if (!emulator)
        throw std::runtime_error(emulator.error());
    return std::move(*emulator);
}

class IRacingAdapterTest : public ::testing::Test {
  protected:
    // Members of the fixture outlive the locals of a test body, so the prefix and the log capture
    // are in place before an emulator or adapter is created and until both are gone.
    iracing_emulator::ScopedObjectPrefix prefix;
    Timing timing;
    // Captures from trace level up, because the standings tests count trace lines.
    base::log::Capture capture{"trace"};
};

TEST_F(IRacingAdapterTest, ConnectWaitsUntilTheSimulatorIsReady) {
    IRacingAdapter adapter(timing.get());
    EXPECT_EQ(adapter.status().display_name, "iRacing (shared-memory reader)");
    // Set by the thread that runs connect and read by the test, hence atomic.
    std::atomic<bool> returned{false};
    auto connected = std::async(std::launch::async, [&] {
        auto result = adapter.connect();
        returned = true;
        return result;
    });
    // With a retry every 10 ms, connect has had many chances to return by now if it took absent
    // memory for a connection.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(returned) << "connected without a simulator";

    // The memory appears with its status clear, and is marked connected later.
    auto emulator = start_emulator("disconnect\nwait 400ms\nconnect\nhold\n");
    // Half of the script's 400 ms wait: the memory can already be opened, but its status still
    // says disconnected.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(returned) << "connected before the status was set";
    ASSERT_EQ(connected.wait_for(test_support::busy_machine_budget), std::future_status::ready);
    ASSERT_TRUE(connected.get());
    EXPECT_TRUE(adapter.is_connected());
    auto status = adapter.status();
    EXPECT_TRUE(status.connected);
    EXPECT_EQ(status.quality, 1.0f);
    EXPECT_FALSE(status.last_error);
    // The bound is far above any small relative count, so the field has to hold milliseconds since
    // the Unix epoch.
    EXPECT_GT(status.last_connected_ms.value_or(0), 1'700'000'000'000u);
    EXPECT_EQ(capture.messages(reader_target, Level::Info),
              (std::vector<std::string>{"Connecting to iRacing through the shared-memory reader",
                                        "Connected to iRacing through the shared-memory reader"}));
}

TEST_F(IRacingAdapterTest, AnotherVersionIsRefused) {
    auto emulator = start_emulator("version 1\nhold\n");
    IRacingAdapter adapter(timing.get());
    // No stop token or deadline is passed: a wrong version ends connect by itself, whereas absent
    // memory would keep it waiting.
    auto connected = adapter.connect();
    ASSERT_FALSE(connected);
    // The caller gets the general reason only; the version numbers appear in the two warnings
    // checked below.
    EXPECT_EQ(connected.error().to_string(), "Not connected: iRacing not running or not accessible");
    EXPECT_FALSE(adapter.is_connected());
    auto status = adapter.status();
    EXPECT_FALSE(status.connected);
    EXPECT_EQ(status.quality, 0.0f);
    EXPECT_EQ(status.last_error, "Could not connect to iRacing");
    EXPECT_FALSE(status.last_connected_ms);
    EXPECT_EQ(capture.messages(reader_target, Level::Warn),
              (std::vector<std::string>{
                  "Failed to connect to iRacing: iRacing SDK version mismatch: expected 2, received 1"}));
    EXPECT_EQ(capture.messages(adapter_target, Level::Warn),
              (std::vector<std::string>{
                  "Shared-memory reader connection failed: Not connected: iRacing not running or "
                  "not accessible: iRacing SDK version mismatch: expected 2, received 1"}));
    // After a refused connect the queries return an error, unlike those of a connected adapter
    // without a state, which return empty records.
    EXPECT_EQ(adapter.telemetry().error().to_string(), "Not connected: No iRacing connection");
    EXPECT_EQ(adapter.session_info().error().to_string(), "Not connected: No iRacing connection");
    EXPECT_EQ(adapter.standings().error().to_string(), "Not connected: No iRacing connection");
}

// A caller that has warned about a refusal passes its reason: the same
// refusal again is logged at debug level only, another one warns again.
TEST_F(IRacingAdapterTest, ARefusalAlreadyReportedIsNotWarnedAboutAgain) {
    auto emulator = create_emulator();
    emulator.set_version(1);
    const std::string reason = "iRacing SDK version mismatch: expected 2, received 1";
    sim_bridge::adapters::iracing::ConnectOptions options;
    // The text must equal the new refusal for the warning to be held back; a differing version
    // number makes it another refusal.
    options.reported_refusal = reason;
    IRacingAdapter again(timing.get());
    EXPECT_FALSE(again.connect({}, options));
    // The reason stays available from the adapter even when it was logged at debug level only.
    EXPECT_EQ(again.refusal(), reason);
    EXPECT_TRUE(capture.messages(reader_target, Level::Warn).empty());
    EXPECT_TRUE(capture.messages(adapter_target, Level::Warn).empty());
    EXPECT_EQ(capture.messages(reader_target, Level::Debug),
              (std::vector<std::string>{"Failed to connect to iRacing: " + reason}));

    // Version 3 changes the text of the refusal while the options still carry the one for version
    // 1, so both log targets warn once more.
    emulator.set_version(3);
    // A fresh adapter shows that what was already reported comes from the options and not from an
    // earlier attempt's memory.
    IRacingAdapter changed(timing.get());
    EXPECT_FALSE(changed.connect({}, options));
    EXPECT_EQ(changed.refusal(), "iRacing SDK version mismatch: expected 2, received 3");
    EXPECT_EQ(capture.messages(reader_target, Level::Warn).size(), 1u);
    EXPECT_EQ(capture.messages(adapter_target, Level::Warn).size(), 1u);
}

TEST_F(IRacingAdapterTest, ABoundedConnectGivesUpQuietly) {
    IRacingTiming bounded = timing.get();
    sim_bridge::adapters::iracing::ConnectOptions options;
    // The deadline is a point on the adapter's own clock, so it is computed from that clock; a
    // skip would bring it closer.
    options.give_up = bounded.clock() + 100ms;
    IRacingAdapter adapter(bounded);
    auto connected = std::async(std::launch::async, [&] { return adapter.connect({}, options); });
    ASSERT_EQ(connected.wait_for(test_support::busy_machine_budget), std::future_status::ready);
    EXPECT_FALSE(connected.get());
    // Nothing was there to refuse the connection, so running out of time leaves no reason behind
    // and logs no warning.
    EXPECT_FALSE(adapter.refusal());
    EXPECT_TRUE(capture.messages(reader_target, Level::Warn).empty());
    EXPECT_TRUE(capture.messages(adapter_target, Level::Warn).empty());
}

// A bridge out of Wine or Proton may expose the memory without the event:
// the reader then reads it at the simulator's tick rate.
TEST_F(IRacingAdapterTest, AMemoryWithoutItsEventIsPolled) {
    iracing_emulator::EmulatorOptions options;
    options.data_valid_event = iracing_emulator::EmulatorOptions::DataValidEvent::Absent;
    // At 100 ticks a second, one tick lasts 10 ms.
    options.tick_rate = 100;
    IRacingEmulator emulator = create_emulator(options);
    IRacingAdapter adapter(timing.get());
    ASSERT_TRUE(adapter.connect());
    emulator.set("Lap", 4);
    // Ticks on every check, because the reader's first look only notes the tick and a state needs
    // a newer one.
    ASSERT_TRUE(eventually([&] {
        emulator.tick();
        auto telemetry = adapter.telemetry();
        return telemetry && telemetry->lap == 4;
    }));
    EXPECT_TRUE(capture.contains(Level::Info, reader_target,
                                 "No data-valid event beside iRacing's memory: reading it at its tick rate"));
}

TEST_F(IRacingAdapterTest, ACancelledConnectEndsQuietly) {
    IRacingAdapter adapter(timing.get());
    std::stop_source stop;
    auto connected = std::async(std::launch::async, [&] { return adapter.connect(stop.get_token()); });
    // Gives connect time to enter its retry loop, so that the stop interrupts a wait and is not
    // merely seen on entry.
    std::this_thread::sleep_for(50ms);
    stop.request_stop();
    ASSERT_EQ(connected.wait_for(test_support::busy_machine_budget), std::future_status::ready);
    // A cancelled connect reports failure to its caller, but leaves no warnings, since nothing
    // went wrong with the simulator.
    EXPECT_FALSE(connected.get());
    EXPECT_FALSE(adapter.is_connected());
    EXPECT_TRUE(capture.messages(reader_target, Level::Warn).empty());
    EXPECT_TRUE(capture.messages(adapter_target, Level::Warn).empty());
}

TEST_F(IRacingAdapterTest, StatesComeWithNewTicksAndNewSessionText) {
    // The object prefix in the folder name keeps test runs in parallel from sharing files.
    auto folder = std::filesystem::temp_directory_path() / ("kwtest-" + prefix.prefix());
    std::filesystem::create_directories(folder);
    // A second mapping on the same line is not valid YAML, so this text cannot be parsed.
    std::ofstream(folder / "bad.yaml") << "WeekendInfo: a: b\n";
    // No tick for the first seconds, then a practice, broken text, a qualifying.
    auto emulator = start_emulator(fmt::format(R"(session track=Monza name=PRACTICE
freeze 3s
wait 500ms
session file={}
wait 1500ms
session track=Monza name=QUALIFY
hold
)",
                                               (folder / "bad.yaml").string()));
    IRacingAdapter adapter(timing.get());
    ASSERT_TRUE(adapter.connect());

    // Connected, but the first look only noted the tick: empty records.
    EXPECT_TRUE(adapter.is_connected());
    // The script freezes the ticks for its first 3 seconds, which leaves time to see a connected
    // adapter that has no state yet.
    EXPECT_FALSE(adapter.backend().has_state());
    auto empty = adapter.telemetry();
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->timestamp_ms, 0u);
    EXPECT_EQ(empty->speed_ms, 0.0f);
    auto no_info = adapter.session_info();
    ASSERT_TRUE(no_info);
    EXPECT_FALSE(no_info->has_data);
    EXPECT_EQ(no_info->air_temp, 0.0f);

    ASSERT_TRUE(eventually([&] { return adapter.session_info()->session_kind == SessionKind::Practice; }));
    EXPECT_EQ(adapter.session_info()->track_name, "Monza");
    EXPECT_GT(adapter.telemetry()->timestamp_ms, 0u);

    // The broken text leaves the last good state in place while ticks go on.
    ASSERT_TRUE(eventually([&] {
        // A session time that stands still for 100 ms shows that the broken text has arrived: the
        // emulator goes on ticking, but the adapter takes no new state from it.
        double before = adapter.telemetry()->session_time;
        std::this_thread::sleep_for(100ms);
        return adapter.telemetry()->session_time == before;
    }));
    EXPECT_TRUE(adapter.is_connected());
    EXPECT_EQ(adapter.session_info()->session_kind, SessionKind::Practice);

    // A readable text brings the states back without a new connect.
    ASSERT_TRUE(eventually([&] { return adapter.session_info()->session_kind == SessionKind::Qualify; }));
    auto standings = adapter.standings();
    ASSERT_TRUE(standings);
    EXPECT_EQ(standings->drivers.size(), 12u);
    std::filesystem::remove_all(folder);
}

// Memory that stops reading as laid out pauses the states: told once, with
// what is wrong, however many ticks it stays so, and once when it reads again.
TEST_F(IRacingAdapterTest, UnreadableMemoryIsToldOnceAndAgainWhenItReads) {
    namespace layout = iracing_emulator::layout;
    IRacingEmulator emulator = create_emulator();
    ASSERT_TRUE(emulator.set_session_yaml("WeekendInfo:\n TrackDisplayName: Spa\n"));
    IRacingAdapter adapter(timing.get());
    ASSERT_TRUE(adapter.connect());
    // Reads a header field from the emulator's memory as it is at the moment of the call.
    auto field = [&](std::size_t offset) {
        std::int32_t value;
        std::memcpy(&value, emulator.image().data() + offset, sizeof value);
        return value;
    };
    const std::size_t size = emulator.image().size();
    // Read before any damage is done, since the expected messages quote the intact values.
    const std::int32_t row_length = field(layout::header::buffer_length);
    const std::int32_t var_count = field(layout::header::var_count);
    // Overwrites header fields, and gives back a repair that writes them as they were.
    auto overwrite = [&](std::vector<std::size_t> offsets, std::int32_t value) {
        // Three steps at three times: this call only describes the damage, calling its result does
        // it, and calling what that returns repairs it. Offsets and value are captured by copy
        // because they must outlive this call.
        return [&, offsets, value] {
            std::vector<std::int32_t> before;
            for (std::size_t offset : offsets) {
                // Saved when the damage is done and not when the cases are built, so the repair
                // restores what the memory held just before.
                before.push_back(field(offset));
                emulator.overwrite_i32(offset, value);
            }
            return std::function<void()>([&, offsets, before] {
                // Repairs in the order of the damage. For the session text that means length first
                // and counter second, so a reader that notices the changed counter finds the new
                // length already in place.
                for (std::size_t i = 0; i < offsets.size(); ++i)
                    emulator.overwrite_i32(offsets[i], before[i]);
            });
        };
    };
    // (The session text is read again only when its update counter changes.)
    std::vector<std::size_t> row_offsets;
    // Every slot gets the bad offset, as the newest row moves from slot to slot and the reader
    // would otherwise find a good one on some ticks.
    for (std::int32_t slot = 0; slot < field(layout::header::buffer_count); ++slot)
        row_offsets.push_back(layout::buffer_slot::at(slot) + layout::buffer_slot::row_offset);
    struct Case {
        std::string name;
        std::function<std::function<void()>()> damage; // answers the repair
        std::string told;                              // after "iRacing's memory cannot be read: "
    };
    // Each case damages another part and expects the figures that caused the refusal. A table at
    // size - 100 starts inside the memory but runs past its end, while a row at size starts right
    // at the end. The update counter is overwritten along with the text length, or the reader
    // would not look at the text again.
    const std::vector<Case> cases = {
        {"a buffer count out of range", overwrite({layout::header::buffer_count}, 9),
         "the header's buffer count 9 lies outside 1 to 4"},
        {"a variable table past the end", overwrite({layout::header::var_headers_offset}, size - 100),
         fmt::format(
             "the table of {} variables at offset {} (rows of {} bytes) lies outside the memory of {} "
             "bytes",
             var_count, size - 100, row_length, size)},
        {"rows past the end", overwrite(row_offsets, size),
         fmt::format("the newest row of {} bytes at offset {} lies outside the memory of {} bytes",
                     row_length, size, size)},
        {"a session text past the end",
         overwrite({layout::header::session_info_length, layout::header::session_info_update}, size),
         fmt::format("the session text of {} bytes at offset {} lies outside the memory of {} bytes", size,
                     field(layout::header::session_info_offset), size)},
        {"a session text that does not parse",
         [&] {
             // Goes through the emulator's normal way of setting the text, so only the content is
             // wrong, not the layout.
             EXPECT_TRUE(emulator.set_session_yaml("WeekendInfo: a: b\n"));
             return std::function<void()>(
                 [&] { EXPECT_TRUE(emulator.set_session_yaml("WeekendInfo:\n TrackDisplayName: Spa\n")); });
         },
         "the session text does not parse: "},
    };
    // Writes a tick before each check, because the reader looks at the memory again only when
    // there is a new one.
    auto ticks_until = [&](const std::function<bool()>& condition) {
        return eventually([&] {
            emulator.tick();
            return condition();
        });
    };
    const std::string unreadable = "iRacing's memory cannot be read: ";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the lines of the connect and of earlier cases, so that the counts below belong to
        // this case alone.
        capture.clear();
        auto repair = c.damage();
        ASSERT_TRUE(ticks_until([&] { return !capture.messages(reader_target, Level::Warn).empty(); }));
        // About 100 ms of further ticks on damaged memory, enough for a warning per tick to show
        // up as more than one.
        for (int i = 0; i < 20; ++i) {
            emulator.tick();
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_TRUE(adapter.is_connected()) << "the ticks go on";
        repair();
        ASSERT_TRUE(ticks_until(
            [&] { return capture.contains(Level::Info, reader_target, "iRacing's memory reads again"); }));
        auto told = capture.messages(reader_target, Level::Warn);
        // Counted after the repair, so a second warning at any time during the damage would be
        // caught.
        ASSERT_EQ(told.size(), 1u) << ::testing::PrintToString(told);
        EXPECT_TRUE(told[0].starts_with(unreadable + c.told)) << told[0];
        auto read_again = capture.messages(reader_target, Level::Info);
        EXPECT_EQ(std::count(read_again.begin(), read_again.end(), "iRacing's memory reads again"), 1);
    }
}

TEST_F(IRacingAdapterTest, GoneWhenTheSimulatorExits) {
    auto emulator = start_emulator("hold\n");
    IRacingAdapter adapter(timing.get());
    ASSERT_TRUE(adapter.connect());
    ASSERT_TRUE(eventually([&] { return adapter.backend().has_state(); }));
    // It shows in the process list as the simulator does.
    auto found = sim_bridge::detect_running_simulators();
    ASSERT_FALSE(found.empty());
    // The table lists iRacing first, so it is the first result even if other simulators run on the
    // machine. The true means that its memory could be opened.
    EXPECT_EQ(found[0], (sim_bridge::DetectedSimulator{"iRacingSim64DX11.exe", true,
                                                       sim_bridge::SimulatorType::IRacing}));
    emulator.terminate(); // it clears its status on the way out

    ASSERT_TRUE(eventually([&] { return !adapter.is_connected(); }));
    // The updater's last line can come a moment after the adapter stops being connected, so it is
    // awaited before the logs are compared.
    ASSERT_TRUE(eventually([&] { return !capture.messages(reader_target, Level::Debug).empty(); }));
    EXPECT_EQ(capture.messages(reader_target, Level::Warn),
              (std::vector<std::string>{"iRacing connection lost - sim state returned None"}));
    EXPECT_EQ(capture.messages(reader_target, Level::Debug),
              (std::vector<std::string>{"State updater task exiting"}));
    EXPECT_FALSE(adapter.backend().has_state());
    EXPECT_EQ(adapter.telemetry().error().to_string(), "Not connected: No iRacing connection");
    EXPECT_TRUE(adapter.status().connected); // only connect writes the status
}

TEST_F(IRacingAdapterTest, GoneAfterThirtySecondsWithoutATick) {
    auto emulator = start_emulator("hold\n");
    IRacingAdapter adapter(timing.get());
    ASSERT_TRUE(adapter.connect());
    ASSERT_TRUE(eventually([&] { return adapter.backend().has_state(); }));
    emulator.kill(); // a crash: the status stays set, the ticks stop
    // Let the updater take the last tick the simulator wrote before it died
    // (it waits at most 250 ms for the data-valid event), so that the silence
    // is measured from that tick and not from a later look at it.
    std::this_thread::sleep_for(500ms);

    // Together with the 500 ms above and the 100 ms below, the silence comes to about 25.6
    // seconds, still under the limit of 30.
    timing.skip(25s);
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(adapter.is_connected());
    // Now more than 31 seconds have passed since the last tick, without the test having waited
    // that long.
    timing.skip(6s);
    ASSERT_TRUE(eventually([&] { return !adapter.is_connected(); }));
    ASSERT_TRUE(eventually([&] { return !capture.messages(reader_target, Level::Debug).empty(); }));
    EXPECT_EQ(capture.messages(reader_target, Level::Warn).size(), 1u);
    EXPECT_EQ(capture.messages(reader_target, Level::Debug),
              (std::vector<std::string>{"State updater task exiting"}));
    EXPECT_EQ(adapter.session_info().error().to_string(), "Not connected: No iRacing connection");
}

TEST_F(IRacingAdapterTest, ReplayRecordFollowsTheStates) {
    IRacingEmulator emulator = create_emulator();
    IRacingAdapter adapter(timing.get());
    ASSERT_TRUE(adapter.connect());
    // Ticks until the condition holds, then reads the record once more. A condition that is never
    // met is reported, but does not end the test.
    auto replay_after_tick = [&](auto&& until) {
        EXPECT_TRUE(eventually([&] {
            emulator.tick();
            return until(adapter.backend().replay());
        }));
        return adapter.backend().replay();
    };
    // Before the first state the record already says normal speed, which tells this default apart
    // from the paused 0 set below.
    EXPECT_EQ(adapter.backend().replay().play_speed, 1.0f);
    emulator.set("ReplayFrameNum", 1200);
    emulator.set("ReplayFrameNumEnd", 30);
    emulator.set("SessionTime", 20.5);
    emulator.set("ReplayPlaySpeed", 0);
    emulator.set("CamGroupNumber", 4);
    emulator.set("CamCarIdx", 9);
    // All values were set before the next tick, so once the frame number is there the others have
    // come with it.
    auto replay = replay_after_tick([](const auto& r) { return r.replay_frame == 1200; });
    EXPECT_EQ(replay.replay_frame_end, 30);
    EXPECT_EQ(replay.session_time, 20.5);
    EXPECT_EQ(replay.play_speed, 0.0f);
    EXPECT_FALSE(replay.playing);
    EXPECT_EQ(replay.cam_group, 4);
    EXPECT_EQ(replay.cam_car_idx, 9);

    emulator.set("ReplayPlaySpeed", -2);
    // Rewinding counts as playing: the sign gives the direction, and only speed 0 means paused.
    replay = replay_after_tick([](const auto& r) { return r.playing; });
    EXPECT_EQ(replay.play_speed, -2.0f);

    // Replay variables of another type leave the record as it was.
    for (auto name :
         {"ReplayFrameNum", "ReplayFrameNumEnd", "ReplayPlaySpeed", "CamGroupNumber", "CamCarIdx"})
        emulator.define_var({name, VarType::Float});
    emulator.define_var({"SessionTime", VarType::Float});
    // The replay record is expected not to change, so it cannot show that a new state was taken.
    // The lap number serves as the sign instead.
    emulator.set("Lap", 9);
    ASSERT_TRUE(eventually([&] {
        emulator.tick();
        return adapter.telemetry()->lap == 9;
    }));
    replay = adapter.backend().replay();
    // Each field keeps its last good value instead of falling back to zero or to the default.
    EXPECT_EQ(replay.replay_frame, 1200);
    EXPECT_EQ(replay.session_time, 20.5);
    EXPECT_EQ(replay.play_speed, -2.0f);
    EXPECT_EQ(replay.cam_car_idx, 9);
}

// The detector judges a lap on the first snapshot of the next one, so an
// invalid lap must still show as invalid there, for a reader that looks at
// every tick as for one at the daemon's pace (every third tick). The test
// steps the drive itself and waits after each tick until the adapter has
// taken it: on a busy machine a drive in real time can pass the whole time
// off track while the adapter's thread waits for a processor.
TEST_F(IRacingAdapterTest, AnInvalidLapShowsUntilTheNextLapIsReported) {
    for (int ticks_per_look : {1, 3}) {
        SCOPED_TRACE(testing::Message() << "a look every " << ticks_per_look << " ticks");
        IRacingEmulator emulator = create_emulator();
        // One lap is driven partly off track and the next one clean, so both the verdict and its
        // clearing can be seen.
        auto script = iracing_emulator::parse_drive_script(
            "pace lap=90 wall=600ms\nwait 100ms\nofftrack 100ms\nlaps 2\n");
        ASSERT_TRUE(script);
        iracing_emulator::ScriptedDrive drive(emulator, std::move(*script));
        IRacingAdapter adapter(timing.get());
        ASSERT_TRUE(adapter.connect());
        // The reader takes the first tick it sees only as its starting point.
        ASSERT_TRUE(eventually([&] {
            emulator.tick();
            return adapter.backend().has_state();
        }));

        std::vector<std::pair<std::int32_t, bool>> seen; // lap, lap_invalid of each snapshot handed out
        bool more = true;
        for (int tick = 1; more; ++tick) {
            more = drive.step(); // the last tick is written all the same
            // The replay frame serves as a receipt: once it equals the emulator's tick count, the
            // adapter has taken the tick just written.
            auto taken = [&] { return adapter.backend().replay().replay_frame == emulator.tick_count(); };
            ASSERT_TRUE(eventually(taken)) << "tick " << tick;
            // With 3 ticks per look, the looks fall on ticks 3, 6, 9 and so on. The last tick is
            // looked at in any case, so the final lap change is not missed.
            if (more && tick % ticks_per_look != 0)
                continue;
            auto t = adapter.telemetry();
            ASSERT_TRUE(t);
            seen.emplace_back(t->lap, t->lap_invalid);
        }
        // Finds the first snapshot of a lap, or the end of the list if the lap was never seen; the
        // asserts below rule that out before anything is dereferenced.
        auto first_of = [&](std::int32_t lap) {
            return std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return s.first == lap; });
        };
        auto lap2 = first_of(2), lap3 = first_of(3);
        ASSERT_NE(lap2, seen.end());
        ASSERT_NE(lap3, seen.end());
        EXPECT_TRUE(std::any_of(seen.begin(), lap2, [](const auto& s) { return s.second; }))
            << "lap 1 while off track";
        EXPECT_TRUE(lap2->second) << "the first snapshot of lap 2 carries lap 1's verdict";
        // Starts one snapshot after the lap change, since that first one still carries the verdict
        // of lap 1.
        EXPECT_TRUE(std::none_of(lap2 + 1, lap3, [](const auto& s) { return s.second; }))
            << "the rest of lap 2";
        EXPECT_FALSE(lap3->second) << "lap 2 was clean";
    }
}

TEST_F(IRacingAdapterTest, StandingsGiveUpAfterTenChecksWithoutAState) {
    IRacingEmulator emulator = create_emulator();
    IRacingAdapter adapter(timing.get());
    ASSERT_TRUE(adapter.connect());
    // No tick is ever written, so each of the ten checks finds nothing. At 20 ms per wait that
    // takes about 200 ms.
    auto standings = adapter.standings();
    ASSERT_TRUE(standings);
    // Giving up is not an error: the caller gets an empty result with timestamp 0, as for the
    // other records before a first state.
    EXPECT_TRUE(standings->drivers.empty());
    EXPECT_TRUE(standings->entries.empty());
    EXPECT_FALSE(standings->player_car_idx);
    EXPECT_EQ(standings->timestamp_ms, 0u);
    // Only every third attempt is traced, starting with the first, and the tenth ends in the
    // timeout line instead.
    EXPECT_EQ(capture.messages(reader_target, Level::Trace),
              (std::vector<std::string>{"standings() waiting for sim_state, attempt 1/10",
                                        "standings() waiting for sim_state, attempt 4/10",
                                        "standings() waiting for sim_state, attempt 7/10"}));
    EXPECT_EQ(capture.messages(reader_target, Level::Info).back(),
              "standings() timed out waiting for sim_state");
}

TEST_F(IRacingAdapterTest, StandingsWaitForAStateThatComesLate) {
    IRacingEmulator emulator = create_emulator();
    ASSERT_TRUE(emulator.set_session_yaml(
        iracing_emulator::session_yaml(iracing_emulator::SessionDescription::with_field(5, 2))));
    IRacingTiming slow = timing.get();
    // Longer waits leave time for the state to arrive between two checks. The next trace line
    // would come with attempt 4, about 900 ms after the first.
    slow.standings_wait = 300ms;
    IRacingAdapter adapter(slow);
    ASSERT_TRUE(adapter.connect());
    auto standings = std::async(std::launch::async, [&] { return adapter.standings(); });
    // The first trace line proves that standings() is already waiting, so the ticks below really
    // come late.
    ASSERT_TRUE(eventually([&] { return !capture.messages(reader_target, Level::Trace).empty(); }));
    ASSERT_TRUE(eventually([&] {
        emulator.tick();
        return adapter.backend().has_state();
    }));
    auto result = standings.get();
    ASSERT_TRUE(result);
    // Five drivers with the player at index 2, as described to the emulator, show that the result
    // comes from the late state and is not the empty one.
    EXPECT_EQ(result->drivers.size(), 5u);
    EXPECT_EQ(result->player_car_idx, 2);
    // A single line means that the state was picked up before the fourth attempt.
    EXPECT_EQ(capture.messages(reader_target, Level::Trace).size(), 1u);
    EXPECT_TRUE(capture.messages(reader_target, Level::Info).size() == 2u) << "only the two connect lines";
}

} // namespace
