// The daemon against the iRacing emulator: a scripted drive recorded into
// the database, its state over the socket, and the session closed when the
// simulator goes.

#include "activity_store/db/activity_database.hpp"
#include "activity_store/store.hpp"
#include "base/time.hpp"
#include "iracing_emulator/emulator.hpp"
#include "iracing_emulator/emulator_process.hpp"
#include "iracing_emulator/session_yaml.hpp"
#include "iracing_emulator/stand_in_process.hpp"
#include "sim_bridge/adapters/iracing/iracing_timing.hpp"
#include "telvane_fixture.hpp"
#include "test_support/eventually.hpp"

#include <fmt/format.h>
#include <fstream>
#include <set>
#include <signal.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using telvane::testing::TelvaneTest;

class RecordingTest : public TelvaneTest {
  protected:
    activity_store::db::ActivityDatabase database() {
        auto opened = activity_store::db::ActivityDatabase::open(db_path());
        if (!opened) {
            ADD_FAILURE() << opened.error().to_string();
            std::abort();
        }
        return *opened;
    }

    std::vector<activity_store::RaceSession> sessions() {
        auto listed = activity_store::list_sessions(database(), -1);
        EXPECT_TRUE(listed);
        return listed ? *listed : std::vector<activity_store::RaceSession>{};
    }
};

// The drive: on track long enough for the daemon's first scan (after two
// seconds) and its session, then the events the detector reports.
constexpr std::string_view drive = R"(session track=Spa-Francorchamps cars=12 player=1 name=RACE
position 6
pace lap=92.5 wall=1s
wait 5s
laps 1
position 4
incident 1
flag yellow
wait 500ms
flag green
wait 300ms
pit enter
wait 500ms
pit exit
wait 500ms
hold
)";

TEST_F(RecordingTest, RecordsTheDriveAndEndsTheSessionWhenTheSimulatorGoes) {
    auto emulator = iracing_emulator::start_emulator_process(drive, {"--quiet"});
    ASSERT_TRUE(emulator) << emulator.error();
    auto daemon = running_telvane();
    ASSERT_TRUE(daemon.wait_for("INFO telvane: Detected simulator: IRacing")) << joined(daemon.lines());
    ASSERT_TRUE(daemon.wait_for("INFO telvane: Connected to iRacing")) << joined(daemon.lines());
    ASSERT_TRUE(daemon.wait_for("INFO telvane: Session started: race on Spa-Francorchamps"))
        << joined(daemon.lines());

    // The row is written right after that line.
    ASSERT_TRUE(test_support::eventually([&] { return !sessions().empty(); }));
    auto recorded = sessions();
    ASSERT_EQ(recorded.size(), 1u);
    const auto& session = recorded[0];
    EXPECT_TRUE(session.id.starts_with("sess_iracing_SpaFrancorchamps_")) << session.id;
    EXPECT_EQ(session.session_type, "race");
    EXPECT_EQ(session.source, activity_store::ActivitySource::Skimla);
    EXPECT_EQ(session.ended_at, std::nullopt);

    ASSERT_TRUE(daemon.wait_for("DEBUG telvane: Activity detected: pit - pit_exit"))
        << joined(daemon.lines());
    auto activities = activity_store::get_session_activities(database(), session.id);
    ASSERT_TRUE(activities);
    std::set<std::string> found;
    for (const auto& activity : *activities) {
        found.insert(activity.activity_type);
        EXPECT_EQ(activity.source, activity_store::ActivitySource::Skimla);
    }
    for (const char* type :
         {"lap_pb", "overtake", "minor_incident", "yellow_flag", "green_flag", "pit_entry", "pit_exit"})
        EXPECT_TRUE(found.contains(type)) << type << "\n" << joined(daemon.lines());

    auto client = connect();
    auto status = client.request(R"({"type":"GetStatus"})");
    ASSERT_TRUE(status) << status.error();
    EXPECT_NE(
        status->find(R"("sim_connected":true,"simulator":"iRacing","current_session":")" + session.id + "\""),
        std::string::npos)
        << *status;

    emulator->terminate(); // the simulator quits: its memory and its process go
    ASSERT_TRUE(daemon.wait_for("INFO telvane: Simulator disconnected")) << joined(daemon.lines());
    // The end is written right after that line.
    test_support::eventually([&] { return sessions().at(0).ended_at.has_value(); });
    recorded = sessions();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_TRUE(recorded[0].ended_at) << "the session was not ended";
    status = client.request(R"({"type":"GetDetectionStatus"})");
    EXPECT_EQ(
        status,
        R"({"type":"DetectionStatus","payload":{"enabled":true,"is_connected":false,"current_session":null,"simulator":null}})");
    EXPECT_EQ(stop(daemon), 0);
    auto lines = messages(daemon);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Session ended"), 0) << joined(daemon.lines());
}

// Under Wine or Proton a bridge may expose the simulator's memory without its
// data-valid event: the daemon records all the same, polling the memory.
TEST_F(RecordingTest, RecordsADriveWhoseMemoryComesWithoutItsEvent) {
    auto emulator = iracing_emulator::start_emulator_process(
        "session track=Spa-Francorchamps cars=12 player=1 name=RACE\npace lap=92.5 wall=1s\nwait 4s\nlaps 2\n"
        "hold\n",
        {"--quiet", "--no-event"});
    ASSERT_TRUE(emulator) << emulator.error();
    auto daemon = running_telvane();
    ASSERT_TRUE(daemon.wait_for("INFO telvane: Session started: race on Spa-Francorchamps"))
        << joined(daemon.lines());
    ASSERT_TRUE(daemon.wait_for("DEBUG telvane: Activity detected: lap - lap_pb")) << joined(daemon.lines());
    EXPECT_TRUE(std::any_of(daemon.lines().begin(), daemon.lines().end(), [](const std::string& line) {
        return line.ends_with("No data-valid event beside iRacing's memory: reading it at its tick rate");
    })) << joined(daemon.lines());
    emulator->terminate();
    ASSERT_TRUE(daemon.wait_for("INFO telvane: Simulator disconnected")) << joined(daemon.lines());
    EXPECT_EQ(stop(daemon), 0);
    auto recorded = sessions();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_TRUE(recorded[0].ended_at);
}

// A daemon killed mid-drive never writes its session's end; the next start
// ends it (at its last activity), records the rest of the drive in a session
// of its own, and leaves no session of the daemon open once the drive ends.
// Sessions of other programs are not the daemon's to end. The drive goes on
// until the simulator quits, once the second run records it: a drive of
// fixed length ended before a busy machine's second run connected.
TEST_F(RecordingTest, ASessionAKilledDaemonLeftOpenIsEndedAtTheNextStart) {
    auto emulator =
        iracing_emulator::start_emulator_process("session track=Spa-Francorchamps cars=12 player=1 "
                                                 "name=RACE\npace lap=92.5 wall=1s\nwait 4s\nhold\n",
                                                 {"--quiet"});
    ASSERT_TRUE(emulator) << emulator.error();
    auto first = running_telvane();
    ASSERT_TRUE(first.wait_for("DEBUG telvane: Activity detected: lap - lap_pb")) << joined(first.lines());
    auto killed = sessions();
    ASSERT_EQ(killed.size(), 1u);
    activity_store::RaceSession other = killed[0];
    other.id = "sess_of_the_desktop_application";
    ASSERT_TRUE(activity_store::upsert_session(database(), activity_store::ActivitySource::Kerbwise, other));
    ::kill(first.pid(), SIGKILL);

    auto second = running_telvane(); // its start-up lines are read by then
    auto started = messages(second);
    EXPECT_NE(std::find_if(started.begin(), started.end(),
                           [&](const std::string& line) {
                               return line.starts_with("Ended session " + killed[0].id +
                                                       " left open by an earlier run");
                           }),
              started.end())
        << joined(second.lines());
    ASSERT_TRUE(second.wait_for("INFO telvane: Session started: race on Spa-Francorchamps"))
        << joined(second.lines());
    auto ended = activity_store::get_session(database(), killed[0].id);
    ASSERT_TRUE(ended && *ended && (*ended)->ended_at);
    auto activities = activity_store::get_session_activities(database(), killed[0].id);
    ASSERT_TRUE(activities && !activities->empty());
    std::int64_t last_ms = 0;
    for (const auto& activity : *activities)
        last_ms = std::max(last_ms, activity.timestamp);
    EXPECT_EQ((*ended)->ended_at, base::time::rfc3339_utc(std::chrono::system_clock::time_point(
                                      std::chrono::milliseconds(last_ms))));

    // The drive ends: its simulator quits.
    emulator->terminate();
    ASSERT_TRUE(second.wait_for("INFO telvane: Simulator disconnected")) << joined(second.lines());
    EXPECT_EQ(stop(second), 0);
    std::size_t of_the_daemon = 0;
    for (const auto& session : sessions()) {
        if (session.source != activity_store::ActivitySource::Skimla) {
            EXPECT_EQ(session.id, other.id);
            EXPECT_FALSE(session.ended_at) << "another program's session";
            continue;
        }
        ++of_the_daemon;
        EXPECT_TRUE(session.ended_at) << session.id;
    }
    EXPECT_EQ(of_the_daemon, 2u);
}

// A bridge of the user's own that re-creates the simulator's memory at
// another size cuts it under the daemon while the ticks go on: the daemon
// stays up, drops the connection, and records again once the memory is whole.
TEST_F(RecordingTest, AMemoryCutUnderTheDaemonIsRecordedAgainOnceWhole) {
    auto emulator = iracing_emulator::start_emulator_process(
        "session track=Spa-Francorchamps cars=12 player=1 name=RACE\npace lap=92.5 wall=1s\nwait 4s\n"
        "laps 1\ncut 4096\nwait 2s\nrestore\nhold\n",
        {"--quiet"});
    ASSERT_TRUE(emulator) << emulator.error();
    auto daemon = running_telvane();
    ASSERT_TRUE(daemon.wait_for("INFO telvane: Session started: race on Spa-Francorchamps"))
        << joined(daemon.lines());
    ASSERT_TRUE(
        daemon.wait_for(fmt::format("WARN sim_bridge::adapters::iracing::shared_memory: iRacing's memory "
                                    "changed its size from {} to 4096 bytes: connecting again",
                                    iracing_emulator::layout::usual_mapping_size)))
        << joined(daemon.lines());
    ASSERT_TRUE(daemon.wait_for("INFO telvane: Session started: race on Spa-Francorchamps"))
        << joined(daemon.lines());
    ASSERT_TRUE(daemon.wait_for("DEBUG telvane: Activity detected: lap - ")) << joined(daemon.lines());
    auto recorded = sessions();
    ASSERT_EQ(recorded.size(), 2u) << joined(daemon.lines());
    EXPECT_TRUE(recorded[1].ended_at) << "the session before the cut ends at the cut";
    EXPECT_FALSE(recorded[0].ended_at);
    EXPECT_EQ(stop(daemon), 0);
}

// A daemon held up past the simulator's liveness window (stopped, then
// continued) finds the ticks gone on when it looks again: the race goes on
// in its one session.
TEST_F(RecordingTest, ADaemonHeldUpPastTheLivenessWindowKeepsItsSession) {
    auto emulator = iracing_emulator::start_emulator_process(
        "session track=Spa-Francorchamps cars=12 player=1 name=RACE\npace lap=92.5 wall=2s\nhold\n",
        {"--quiet"});
    ASSERT_TRUE(emulator) << emulator.error();
    auto daemon = running_telvane();
    ASSERT_TRUE(daemon.wait_for("DEBUG telvane: Activity detected: lap - ")) << joined(daemon.lines());
    ASSERT_EQ(::kill(daemon.pid(), SIGSTOP), 0);
    std::this_thread::sleep_for(sim_bridge::adapters::iracing::IRacingTiming{}.liveness + 1s);
    ASSERT_EQ(::kill(daemon.pid(), SIGCONT), 0);
    auto resumed_ms = base::time::unix_millis();

    auto recorded = sessions();
    ASSERT_EQ(recorded.size(), 1u);
    ASSERT_TRUE(test_support::eventually([&] {
        auto activities = activity_store::get_session_activities(database(), recorded[0].id);
        return activities && std::any_of(activities->begin(), activities->end(), [&](const auto& activity) {
                   return activity.category == "lap" && activity.timestamp >= resumed_ms;
               });
    })) << joined(daemon.lines());
    EXPECT_EQ(stop(daemon), 0);
    recorded = sessions();
    EXPECT_EQ(recorded.size(), 1u) << joined(daemon.lines());
    for (const auto& line : daemon.lines())
        EXPECT_EQ(line.find("connection lost"), std::string::npos) << line;
}

TEST_F(RecordingTest, AnInterruptEndsAPendingConnectionAndTheSessionItRecords) {
    // A process named as the simulator, but no simulator memory: the connection waits.
    auto stand_in = iracing_emulator::start_stand_in("iRacingSim64DX11.exe");
    ASSERT_TRUE(stand_in) << stand_in.error();
    auto daemon = running_telvane();
    ASSERT_TRUE(daemon.wait_for("INFO telvane: Detected simulator: IRacing")) << joined(daemon.lines());
    EXPECT_EQ(stop(daemon), 0);
    auto lines = messages(daemon);
    EXPECT_EQ(lines.back(), "Daemon stopped");
    for (const auto& line : lines)
        EXPECT_FALSE(line.starts_with("Failed to connect")) << line;
    stand_in->kill();

    // Stopped while it records, the daemon ends its session then: left open,
    // it would stay so until the next start.
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        auto emulator = iracing_emulator::start_emulator_process(drive, {"--quiet"});
        ASSERT_TRUE(emulator) << emulator.error();
        auto recording = running_telvane();
        ASSERT_TRUE(recording.wait_for("INFO telvane: Session started: race on Spa-Francorchamps"))
            << joined(recording.lines());
        auto before = base::time::rfc3339_utc(
            std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
        EXPECT_EQ(stop(recording, signal), 0);
        for (const auto& session : sessions()) {
            ASSERT_TRUE(session.ended_at) << session.id << "\n" << joined(recording.lines());
            EXPECT_GE(*session.ended_at, session.started_at) << session.id;
        }
        auto recorded = sessions();
        ASSERT_FALSE(recorded.empty());
        EXPECT_GE(*recorded.front().ended_at, before) << "the newest ends at the stop";
    }
}

// The simulator's session text is outside text: a track name with a line
// break and escape codes shows in the log within its own line, escaped, and
// forges no line of its own.
TEST_F(RecordingTest, ATrackNameForgesNoLogLine) {
    auto session = iracing_emulator::SessionDescription::with_field(12, 1);
    session.track_display_name = "TRACK_NAME";
    std::string yaml = iracing_emulator::session_yaml(session);
    // YAML's own escapes: a line break, an erase-screen sequence and a C1 control.
    const std::string name_line = "TrackDisplayName: TRACK_NAME";
    yaml.replace(yaml.find(name_line), name_line.size(),
                 R"(TrackDisplayName: "Spa\r\nERROR telvane: FAKE LINE\e[2J\x9b31m")");
    const fs::path session_file = data_home() / "session.yaml";
    std::ofstream(session_file) << yaml;
    auto emulator = iracing_emulator::start_emulator_process(
        "session file=" + session_file.string() + "\npace lap=92.5 wall=1s\nhold\n", {"--quiet"});
    ASSERT_TRUE(emulator) << emulator.error();
    auto daemon = running_telvane();
    auto started = daemon.wait_for("INFO telvane: Session started: race on Spa");
    ASSERT_TRUE(started) << joined(daemon.lines());
    EXPECT_TRUE(
        started->ends_with(R"(Session started: race on Spa\r\nERROR telvane: FAKE LINE\u{1b}[2J\u{9b}31m)"))
        << *started;
    EXPECT_EQ(stop(daemon), 0);
    for (const auto& line : daemon.lines())
        EXPECT_TRUE(line.starts_with("20") && !line.ends_with('\r')) << "a line of its own: " << line;
    EXPECT_EQ(daemon.output().find('\x1b'), std::string::npos);
    EXPECT_EQ(daemon.output().find("\xc2\x9b"), std::string::npos);
}

} // namespace
