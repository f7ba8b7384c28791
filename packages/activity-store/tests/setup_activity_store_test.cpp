// The activity-store setup against a stand-in host: what it logs, what it
// leaves in the state's slots, and that it never fails the start.

#include "activity_store/db/telemetry_file_rows.hpp"
#include "activity_store/plugin/detector_role.hpp"
#include "activity_store/plugin/page_sessions.hpp"
#include "activity_store/plugin/setup_activity_store.hpp"
#include "activity_store/store.hpp"
#include "activity_store/telemetry/active_file.hpp"
#include "activity_store/telemetry/telemetry_manager.hpp"
#include "activity_store/telemetry/telemetry_paths.hpp"
#include "base/text.hpp"
#include "base/time.hpp"
#include "db_fixture.hpp"
#include "election_fixture.hpp"
#include "telemetry/sample_factory.hpp"
#include "telemetry/telemetry_body_call.hpp"
#include "thread_pool_host.hpp"

#include <thread>
#include <unistd.h>

namespace {

using namespace activity_store;
using activity_store::testing::DataHomeTest;
using activity_store::testing::refusing_trigger;
using activity_store::testing::TestClock;
using activity_store::testing::ThreadPoolHost;
using base::log::Level;

// The parts of a log record the tests compare. With the defaulted equality a whole run's log can
// be checked as one ordered list, which also catches extra, missing and swapped lines.
struct Line {
    Level level;
    std::string target;
    std::string message;
    bool operator==(const Line&) const = default;
};

// Found by GoogleTest when a comparison fails, so the report shows readable log lines.
std::ostream& operator<<(std::ostream& out, const Line& line) {
    return out << base::log::level_name(line.level) << " " << line.target << ": " << line.message;
}

// Keeps the order of the records and copies only level, target and message, so anything else a
// record carries can't disturb a comparison.
std::vector<Line> lines_of(const base::log::Capture& capture) {
    std::vector<Line> lines;
    for (const auto& record : capture.records())
        lines.push_back({record.level, record.target, record.message});
    return lines;
}

class Setup : public DataHomeTest {
  protected:
    // An existing database at version 4, closed again, with `sql` run on it.
    void prepare_database(const std::string& sql = "") {
        db::ActivityDatabase database = open_db();
        if (!sql.empty())
            raw(database, sql);
    }

    // The 2 ms are the heartbeat period, short enough for a test to wait through many rounds. The
    // clock is the fixture's, so lease times and instance ids can be worked out in advance.
    plugin::SetupOptions options() { return {std::chrono::milliseconds(2), {m_clock.clock(), std::nullopt}}; }

    // Rebuilds the id an instance gives itself: the application, the process id and the clock's
    // milliseconds. Process 77 at millisecond 1 would be "kerbwise_77_1".
    std::string own_id() const {
        return "kerbwise_" + std::to_string(getpid()) + "_" + std::to_string(m_clock.millis());
    }

    // Setup reads this clock when it makes the instance id and own_id() reads it again afterwards,
    // so the two agree only while the clock is not moved in between.
    TestClock m_clock;
};

TEST_F(Setup, OpensTheStoreAndTakesTheFreeRole) {
    prepare_database();
    // Created after prepare_database(), which opens the database too and would otherwise add its
    // own lines to the exact list below.
    base::log::Capture capture;
    ThreadPoolHost host;
    plugin::setup_activity_store(host, AppKind::Kerbwise, options());

    // The order matters as much as the text: the database opens first, then the store reports
    // ready, then the role is claimed, and the summary with the outcome comes last.
    EXPECT_EQ(
        lines_of(capture),
        (std::vector<Line>{
            {Level::Info, "activity_store::db",
             "Opening activity database at: " + base::text::quoted(db_path().string())},
            {Level::Debug, "activity_store::db", "Activity database schema initialized"},
            {Level::Info, "activity_store::store", "Activity store initialized for Kerbwise"},
            {Level::Info, "activity_store::coordinator", "No active detector, claiming role for " + own_id()},
            {Level::Info, "activity_store::plugin",
             "Activity store initialized for Kerbwise, is_detector: true"},
        }));
    const auto& state = host.state();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->app_kind, AppKind::Kerbwise);
    auto store = plugin::get_store(*state);
    ASSERT_TRUE(store) << store.error();
    EXPECT_EQ(store->source, ActivitySource::Kerbwise);
    EXPECT_TRUE(plugin::is_detector(*state));
    EXPECT_EQ(state->coordinator_slot->value->instance_id(), own_id());
    // The heartbeat task holds the other reference to the coordinator slot.
    EXPECT_EQ(state->coordinator_slot.use_count(), 2);
}

TEST_F(Setup, AnotherInstancesFreshLeaseLeavesThisOneWithoutTheRole) {
    // Writes a lease held by another instance and last renewed three seconds before the test
    // clock's time, recent enough to be respected.
    prepare_database("INSERT INTO coordinator VALUES ('detector', 'kerbwise_77_1', " +
                     std::to_string(m_clock.seconds() - 3) + ")");
    base::log::Capture capture;
    ThreadPoolHost host;
    plugin::setup_activity_store(host, AppKind::Kerbwise, options());

    EXPECT_EQ(capture.messages("activity_store::plugin", Level::Info),
              std::vector<std::string>{"Activity store initialized for Kerbwise, is_detector: false"});
    const auto& state = host.state();
    EXPECT_TRUE(plugin::get_store(*state));
    // Losing the role is not a failure: the store and the coordinator are both in place, which
    // leaves this instance able to ask again.
    EXPECT_TRUE(state->coordinator_slot->value);
    EXPECT_FALSE(plugin::is_detector(*state));
    // The request itself succeeds with the answer false, unlike the error given when there is no
    // coordinator.
    EXPECT_EQ(plugin::try_become_detector(*state), false);
}

// The start goes on without a store: one error line, two empty slots, and a
// heartbeat task that finds nothing to do.
TEST_F(Setup, FailureLeavesBothSlotsEmpty) {
    struct Case {
        const char* name;
        // Runs after the fresh SetUp() and before setup_activity_store(), and brings about the
        // failure through the environment or the disk.
        std::function<void()> arrange;
        std::string error;
    };
    // The three cases fail at successive stages: finding the folder, opening the database, and
    // claiming the role in a database that has already opened.
    const std::vector<Case> cases = {
        {"no data folder",
         [] {
             unsetenv("XDG_DATA_HOME");
             unsetenv("HOME");
         },
         "Invalid data: Could not find data directory"},
        {"database path is a folder", [this] { std::filesystem::create_directories(db_path()); },
         "Database error: unable to open database file"},
        {"first claim fails", [this] { prepare_database(refusing_trigger("INSERT", "claims refused")); },
         "Database error: claims refused"},
    };
    // The first case removes HOME from the whole process, so its value is kept here to be put back
    // after each setup.
    std::optional<std::string> home;
    if (const char* value = std::getenv("HOME"))
        home = value;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives every case a new data home inside one test. The first TearDown() undoes the
        // SetUp() GoogleTest ran, and the last SetUp() is matched by the TearDown() GoogleTest
        // runs at the end.
        TearDown();
        SetUp();
        c.arrange();
        base::log::Capture capture;
        ThreadPoolHost host;
        plugin::setup_activity_store(host, AppKind::Kerbwise, options());
        if (home)
            setenv("HOME", home->c_str(), 1);

        auto failures = capture.messages("activity_store::plugin", Level::Error);
        EXPECT_EQ(failures, std::vector<std::string>{"Failed to initialize activity store: " + c.error});
        EXPECT_TRUE(capture.messages("activity_store::plugin", Level::Info).empty());
        const auto& state = host.state();
        // The state reaches the host even after a failure, so later calls have something to ask
        // and get an error text instead of a missing state.
        ASSERT_NE(state, nullptr);
        // This holds for the failed claim as well: the database had opened by then, yet no store
        // is handed out without its coordinator.
        EXPECT_EQ(plugin::get_store(*state).error(), "Activity store not initialized");
        EXPECT_FALSE(state->coordinator_slot->value);
        EXPECT_FALSE(plugin::is_detector(*state));
        // Asking for the role needs a coordinator and is an error without one. Giving it up and
        // renewing it succeed with nothing to do, so neither the end of a run nor the task has to
        // check first.
        EXPECT_EQ(plugin::try_become_detector(*state).error(), "Coordinator not initialized");
        EXPECT_TRUE(plugin::release_detector(*state));
        EXPECT_TRUE(plugin::heartbeat(*state));

        // Many periods later the task still runs and has said nothing.
        std::size_t lines = capture.records().size();
        // About twenty periods of 2 ms, enough for a task that logs or stops on an empty slot to
        // show it.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        // One reference is the state's and one the task's. Had the task ended, its reference would
        // be gone and the count would be 1.
        EXPECT_EQ(state->coordinator_slot.use_count(), 2);
        EXPECT_EQ(capture.records().size(), lines);
    }
}

// The application's own sessions a crashed run left open end at the start,
// at their last activity or their start; a clean end of the run ends those
// its page left open now and gives the role up. Other sources' stay open.
TEST_F(Setup, OwnSessionsLeftOpenEndAtTheStartAndAtTheEndOfTheRun) {
    struct Left {
        const char* id;
        ActivitySource source;
        bool with_activity;
        std::optional<std::string> ended_at_start; // nothing: still open
    };
    // The sample activity carries its time in milliseconds. It is written here as the UTC text
    // used for session times, since a crashed session is expected to end at its only activity.
    const std::string activity_time = base::time::rfc3339_utc(std::chrono::system_clock::time_point(
        std::chrono::milliseconds(activity_store::testing::activity("a", "s").timestamp)));
    // The third session has an activity too, so it stays open because of its source and not
    // because an end time was lacking.
    const Left left[] = {
        {"crashed-with-activity", ActivitySource::Kerbwise, true, activity_time},
        {"crashed-without-activity", ActivitySource::Kerbwise, false, "2026-12-15T20:00:00Z"},
        {"the-daemons", ActivitySource::Skimla, true, std::nullopt},
    };
    {
        // The block closes this connection before setup opens the same file, as after a run that
        // is over.
        db::ActivityDatabase database = open_db();
        for (const auto& each : left) {
            auto session = activity_store::testing::session(each.id);
            session.source = each.source;
            ASSERT_TRUE(upsert_session(database, each.source, session));
            if (each.with_activity) {
                ASSERT_TRUE(
                    upsert_activity(database, each.source,
                                    activity_store::testing::activity(std::string(each.id) + "-a", each.id)));
            }
        }
    }
    base::log::Capture capture;
    ThreadPoolHost host;
    plugin::setup_activity_store(host, AppKind::Kerbwise, options());
    auto store = plugin::get_store(*host.state());
    ASSERT_TRUE(store) << store.error();
    for (const auto& each : left) {
        SCOPED_TRACE(each.id);
        auto stored = get_session(store->database, each.id);
        ASSERT_TRUE(stored && *stored);
        EXPECT_EQ((*stored)->ended_at, each.ended_at_start);
    }
    EXPECT_TRUE(capture.contains(Level::Info, "activity_store::plugin",
                                 "Ended session crashed-with-activity left open by an earlier run, at " +
                                     activity_time));
    // Needed for the last check: only a run that holds the role can show that finishing gives it
    // up.
    ASSERT_TRUE(plugin::is_detector(*host.state()));

    // The page records a session, then the run ends.
    ASSERT_TRUE(upsert_session(store->database, ActivitySource::Kerbwise,
                               activity_store::testing::session("the-pages")));
    // Rounded down because an end written in whole seconds would otherwise look too early: at
    // 12:00:00.750 it would read 12:00:00. Texts of this one format sort in time order, so they
    // can be compared as strings.
    auto before =
        base::time::rfc3339_utc(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
    plugin::finish_run(*host.state());
    auto pages = get_session(store->database, "the-pages");
    ASSERT_TRUE(pages && *pages && (*pages)->ended_at);
    EXPECT_GE(*(*pages)->ended_at, before);
    auto daemons = get_session(store->database, "the-daemons");
    EXPECT_FALSE((*daemons)->ended_at);
    EXPECT_FALSE(host.state()->coordinator_slot->value) << "no heartbeat takes the role again";
    // Asked of the database file itself: the role's row is removed, so the next instance finds it
    // free without waiting for a lease to run out.
    EXPECT_EQ(sqlite3_tool(db_path(), "SELECT COUNT(*) FROM coordinator"), "0\n");
}

// No session's samples stay behind in its active file: the sessions the
// application ends for its page end their recording too, and the active
// files of sessions that ended without it (a crash) are recovered at the
// next start. An open session's active file is its recorder's own.
TEST_F(Setup, NoEndedSessionKeepsItsActiveFile) {
    namespace fs = std::filesystem;
    using activity_store::testing::lap_samples;
    const fs::path root = m_home / "Orbel" / "telemetry";
    auto active = [&](const std::string& id) { return telemetry::active_file_path(root, id); };
    // Lists a session's folder by the first 15 characters of each name. That is exactly
    // "recovered_lap3_" or "incomplete_lap7" and cuts off the changing tail. A missing folder
    // gives an empty list through the error code. A leftover active file would appear as an extra
    // entry, so the one-name checks below also prove it is gone.
    auto names = [&](const std::string& id) {
        std::vector<std::string> found;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(root / id, error))
            found.push_back(entry.path().filename().string().substr(0, 15));
        // Directory iteration has no fixed order.
        std::ranges::sort(found);
        return found;
    };
    struct Earlier {
        const char* id;
        ActivitySource source;
        bool ended;
    };
    const Earlier earlier[] = {
        {"crashed", ActivitySource::Kerbwise, false}, // ended at this start
        {"ended-by-a-reload", ActivitySource::Kerbwise, true},
        {"still-recording", ActivitySource::Brastow, false}, // another program's
    };
    {
        db::ActivityDatabase database = open_db();
        for (const auto& each : earlier) {
            auto session = activity_store::testing::session(each.id);
            session.source = each.source;
            // This session needs no ending at the start, only its file is left over, so recovery
            // can't depend on the session having just been ended.
            if (each.ended)
                session.ended_at = "2026-12-15T21:00:00Z";
            ASSERT_TRUE(upsert_session(database, each.source, session));
            fs::create_directories(root / each.id);
            // Each session starts with an active file of five samples of lap 3, so the outcomes
            // differ only by source and by whether the session had ended.
            ASSERT_TRUE(telemetry::append_active_chunk(active(each.id), lap_samples(3, 5, 10.0f)));
        }
    }
    ThreadPoolHost host;
    plugin::setup_activity_store(host, AppKind::Kerbwise, options());
    auto store = plugin::get_store(*host.state());
    ASSERT_TRUE(store) << store.error();
    // This one was still open when setup began, so it has to be ended before its file can count as
    // left behind, all within one start.
    EXPECT_EQ(names("crashed"), std::vector<std::string>{"recovered_lap3_"});
    EXPECT_EQ(names("ended-by-a-reload"), std::vector<std::string>{"recovered_lap3_"});
    EXPECT_TRUE(fs::exists(active("still-recording")));

    // The page records a session, its samples partly in the active file, and
    // the run ends (a reload ends them the same way).
    ASSERT_TRUE(upsert_session(store->database, ActivitySource::Kerbwise,
                               activity_store::testing::session("the-pages")));
    // Runs a telemetry command as the page would, with JSON arguments, and reports a refusal as a
    // test failure with its text.
    auto call = [&](telemetry::TelemetryCommandBody body, const nlohmann::json& args) {
        auto answer = activity_store::testing::call_telemetry_body(*store, body, args);
        EXPECT_TRUE(answer) << answer.error();
    };
    // The order is fixed: the first call starts the recording, the push hands over samples, and
    // only the flush puts them into the active file checked below.
    call(telemetry::activity_init_telemetry, {{"sessionId", "the-pages"}});
    auto samples = lap_samples(7, 6, 70.0f);
    call(telemetry::activity_push_telemetry_batch,
         {{"sessionId", "the-pages"}, {"samples", nlohmann::json::parse(base::json::to_json(samples))}});
    call(telemetry::activity_flush_active_telemetry, {{"sessionId", "the-pages"}});
    ASSERT_TRUE(fs::exists(active("the-pages")));
    plugin::finish_run(*host.state());
    // The unfinished lap is written to a file of its own, and the active file is gone from the
    // folder.
    EXPECT_EQ(names("the-pages"), std::vector<std::string>{"incomplete_lap7"});
    auto rows = db::get_session_telemetry_files(store->database, "the-pages");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    // All six samples are in the saved lap: those already flushed are neither lost nor counted
    // twice.
    EXPECT_EQ((*rows)[0].sample_count, 6);
    EXPECT_TRUE(fs::exists(active("still-recording")));
}

} // namespace
