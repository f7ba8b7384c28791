// A drive in the real program: the iRacing emulator, writing the shared
// memory of the program's own objects, drives three laps at one fixed pace
// (three laps of exactly equal time), an incident and a pit stop while the
// signed-in driver watches the Live tab. The page records the drive into the
// session database and, holding the detector role, into the shared activity
// database beside the daemon's own session. The driver then closes the main
// window during the drive: the session keeps its laps and totals and gets
// its end, the detector role is given up, and a start right after it records
// at once, without recording again the lap the first run recorded; a reload
// of the page ends the session the page had open, and neither end leaves the
// session's active telemetry file behind.

#include "iracing_emulator/emulator_process.hpp"
#include "iracing_emulator/object_prefix.hpp"
#include "support/database_rows.hpp"
#include "support/page_state.hpp"
#include "support/real_app_test.hpp"
#include "test_support/eventually.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

using kerbwise::testing::rows;
using test_support::eventually;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// 92.5 s laps in 8 s of real time. The car slows to pit-lane speed (16 m/s)
// before it stops in its box, as a driver does. Out of the pits its fourth
// lap takes minutes of real time: the driver closes the window on track,
// however long a busy machine takes to get there.
constexpr std::string_view drive = R"(session track=Spa-Francorchamps cars=12 player=1 name=RACE
position 4
pace lap=92.5 wall=8s
laps 1
incident 1
laps 2
set Speed=16
wait 1500ms
pit enter
wait 3s
pit exit
pace lap=92.5 wall=900s
hold
)";

class LiveData : public kerbwise::testing::RealAppTest {
  protected:
    static void SetUpTestSuite() {
        using namespace kerbwise::testing;
        start_app({.local_storage = {
                       {stored_sign_in_key, stored_sign_in("seeded-token", {{"email", "d@example.com"}})}}});
    }

    static nlohmann::json page_value(const std::string& expression) {
        return app().in("main").run("done(" + expression + ")").value_or(nlohmann::json("webdriver failed"));
    }

    static nlohmann::json command(const std::string& name,
                                  const nlohmann::json& args = nlohmann::json::object()) {
        auto answer = app().in("main").invoke(name, args);
        return answer["ok"] == true ? answer["value"] : nlohmann::json();
    }
};

constexpr const char* live_panel_text = "document.querySelector('[data-live-panel]')?.innerText ?? ''";

TEST_F(LiveData, ADriveIsRecordedInBothDatabasesAndShownOnTheLiveTab) {
    std::optional<kerbwise::testing::ScreenPoint> open_panel;
    ASSERT_TRUE(eventually([&] {
        open_panel = real().screen_point_of("main", "[data-top-bar] button[aria-label='Open panel']");
        return open_panel.has_value();
    })) << page_value("document.body.innerText");
    ASSERT_TRUE(real().input().click(*open_panel));
    ASSERT_TRUE(eventually([] {
        return page_value(live_panel_text).get<std::string>().starts_with("No Sim Connected");
    })) << page_value("document.body.innerText");

    // The simulator's objects under the program's prefix, removed with the test.
    iracing_emulator::ScopedObjectPrefix objects(
        real().home().environment(real().display().name())["KERBWISE_SHM_PREFIX"]);
    auto emulator = iracing_emulator::start_emulator_process(drive, {"--quiet"});
    ASSERT_TRUE(emulator) << emulator.error();

    // The driver's glance during the third lap: the track and the lap, the
    // last two laps exactly as fast as each other.
    const std::string panel = "document.querySelector('[data-live-panel=live]')";
    auto lap_three_shown = [&] {
        return page_value(panel + "?.querySelector('[data-live-card=lap] h3').textContent") == "Lap 3" &&
               page_value(panel + ".querySelector('[data-live-value=last] div:last-child').textContent") ==
                   "1:32.500";
    };
    ASSERT_TRUE(eventually(lap_three_shown)) << page_value(live_panel_text) << "\n" << app().log();
    EXPECT_EQ(page_value(panel + ".querySelector('[data-live-track]').textContent"), "Spa-Francorchamps");
    EXPECT_EQ(page_value(panel + ".querySelector('[data-live-value=last] div:last-child').textContent"),
              "1:32.500");
    EXPECT_EQ(page_value(panel + ".querySelector('[data-live-value=best] div:last-child').textContent"),
              "1:32.500");
    auto saved = app().save_screenshot("main", "live-tab-lap-3");
    ASSERT_TRUE(saved) << saved.error();

    // Through the pit stop, in the box and out again.
    auto pit_exit_recorded = [] {
        auto events = command("session_db_get_activity_events_by_type",
                              {{"sessionId", nullptr}, {"eventType", "pit_exit"}, {"limit", 5}});
        return events.is_array() && !events.empty();
    };
    ASSERT_TRUE(eventually(pit_exit_recorded)) << page_value(live_panel_text);

    // The driver closes the main window while still on track.
    const auto closed_at = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    ASSERT_EQ(real().quit(), 0) << app().log();
    EXPECT_NE(app().log().find("Released detector role"), std::string::npos) << app().log();

    const fs::path session_db = real().home().data() / "kerbwise" / "session_data.db";
    auto sessions =
        rows(session_db, "SELECT id, sim, track_name, session_type, ended_at, total_laps, best_lap_time, "
                         "average_lap_time FROM sessions");
    ASSERT_EQ(sessions.size(), 1u) << sessions.dump();
    const std::string session_id = sessions[0][0];
    ASSERT_TRUE(sessions[0][4].is_number()) << "ended at the close: " << sessions.dump();
    EXPECT_GE(sessions[0][4].get<std::int64_t>(), closed_at) << sessions.dump();
    sessions[0][4] = nullptr;
    EXPECT_EQ(sessions[0], nlohmann::json::array(
                               {session_id, "iracing", "Spa-Francorchamps", "Race", nullptr, 3, 92.5, 92.5}));
    EXPECT_EQ(rows(session_db,
                   "SELECT lap_number, lap_time FROM laps WHERE session_id = ?1 ORDER BY lap_number",
                   session_id),
              nlohmann::json::parse("[[1, 92.5], [2, 92.5], [3, 92.5]]"));
    auto events = rows(
        session_db, "SELECT event_type, description FROM activity_events WHERE session_id = ?1", session_id);
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, nlohmann::json::parse(R"json([
        ["incident", "Incident: +1x (total: 1x)"],
        ["lap_completed", "Lap 1 - 1:32.500 (PB!)"],
        ["lap_completed", "Lap 2 - 1:32.500"],
        ["lap_completed", "Lap 3 - 1:32.500"],
        ["personal_best", "Personal best: 1:32.500"],
        ["pit_entry", "Entered pit lane"],
        ["pit_exit", "Exited pit lane"]])json"));
    // One row per car at the start and about every 10 s after it.
    auto competitors = rows(session_db,
                            "SELECT COUNT(DISTINCT car_idx), COUNT(DISTINCT recorded_at), SUM(is_player) "
                            "FROM session_competitors WHERE session_id = ?1",
                            session_id);
    ASSERT_EQ(competitors.size(), 1u);
    EXPECT_GE(competitors[0][0].get<int>(), 12) << competitors.dump();
    EXPECT_GE(competitors[0][1].get<int>(), 2) << competitors.dump();
    EXPECT_EQ(competitors[0][2], competitors[0][1]) << "one player row per save: " << competitors.dump();

    // The shared database: the page's session under its own id, and the daemon's.
    const fs::path activities_db = real().home().data() / "Orbel" / "activities.db";
    auto shared =
        rows(activities_db, "SELECT source, id, track_name, ended_at FROM sessions ORDER BY source");
    ASSERT_EQ(shared.size(), 2u) << shared.dump();
    ASSERT_TRUE(shared[0][3].is_string()) << "ended at the close: " << shared.dump();
    shared[0][3] = nullptr;
    EXPECT_EQ(shared[0], nlohmann::json::array({"kerbwise", session_id, "Spa-Francorchamps", nullptr}));
    EXPECT_EQ(shared[1][0], "skimla") << shared.dump();
    EXPECT_EQ(rows(activities_db,
                   "SELECT lap_number, lap_time FROM lap_times WHERE session_id = ?1 ORDER BY lap_number",
                   session_id),
              nlohmann::json::parse("[[1, 92.5], [2, 92.5], [3, 92.5]]"));
    // The lap under way when the window closed goes to its incomplete file,
    // and no active file stays behind that nothing would ever recover.
    auto files = rows(activities_db,
                      "SELECT lap, sample_count > 0, file_path LIKE '%/lap_%' FROM telemetry_files WHERE "
                      "session_id = ?1 ORDER BY lap",
                      session_id);
    EXPECT_EQ(files, nlohmann::json::parse("[[1, 1, 1], [2, 1, 1], [3, 1, 1], [4, 1, 0]]"));
    const fs::path telemetry = real().home().data() / "Orbel" / "telemetry";
    EXPECT_FALSE(fs::exists(telemetry / session_id / ("_active_" + session_id + ".bin")));

    // Started again at once, while the drive goes on: the role is free, so
    // the new run takes it at its first try and records a session of its
    // own; the first one stays ended.
    ASSERT_TRUE(real().start()) << app().log();
    EXPECT_TRUE(eventually([&] { return app().log().find("is_detector: true") != std::string::npos; }))
        << app().log();

    const std::string open_kerbwise_sessions =
        "SELECT id FROM sessions WHERE source = 'kerbwise' AND ended_at IS NULL ORDER BY started_at";
    nlohmann::json open;
    ASSERT_TRUE(eventually([&] {
        open = rows(activities_db, open_kerbwise_sessions);
        return open.size() == 1u;
    })) << open.dump()
        << "\n"
        << app().log();
    EXPECT_NE(open[0][0], session_id);
    EXPECT_EQ(rows(activities_db, "SELECT ended_at IS NOT NULL FROM sessions WHERE id = ?1", session_id),
              nlohmann::json::parse("[[1]]"));
    // The simulator still shows lap 3 as its last, which the first run
    // recorded: the new run, a few polls on (a second save of the field),
    // has not recorded it again.
    const std::string restarted = open[0][0];
    auto new_run_polled = [&](const std::string& id) {
        return rows(session_db,
                    "SELECT COUNT(DISTINCT recorded_at) >= 2 FROM session_competitors WHERE session_id = ?1",
                    id) == nlohmann::json::parse("[[1]]");
    };
    ASSERT_TRUE(eventually([&] { return new_run_polled(restarted); })) << app().log();
    EXPECT_EQ(rows(session_db, "SELECT lap_number FROM laps WHERE session_id = ?1", restarted),
              nlohmann::json::array());
    EXPECT_EQ(rows(activities_db, "SELECT lap_number FROM lap_times WHERE session_id = ?1", restarted),
              nlohmann::json::array());

    // A competitor's recent rows as the coaching reads them through the
    // bridge (once the new run's page has opened the session database): that
    // driver's of that session from the lap asked on, in the order taken.
    auto driver = rows(session_db,
                       "SELECT driver_id FROM session_competitors WHERE session_id = ?1 AND is_player = 0 "
                       "ORDER BY car_idx LIMIT 1",
                       session_id);
    ASSERT_EQ(driver.size(), 1u);
    nlohmann::json expected = nlohmann::json::array();
    for (const auto& row :
         rows(session_db,
              "SELECT id, driver_id, laps_completed FROM session_competitors WHERE session_id = "
              "?1 ORDER BY recorded_at",
              session_id))
        if (row[1] == driver[0][0] && row[2].get<int>() >= 1)
            expected.push_back(row[0]);
    ASSERT_FALSE(expected.empty());
    nlohmann::json read;
    EXPECT_TRUE(eventually(
        [&] {
            read = nlohmann::json::array();
            for (const auto& row :
                 command("session_db_get_driver_snapshots",
                         {{"sessionId", session_id}, {"driverId", driver[0][0]}, {"fromLap", 1}}))
                read.push_back(row["id"]);
            return read == expected;
        },
        30s))
        << read.dump() << " instead of " << expected.dump();

    // A reload: the session the page had open ends before the new page opens one.
    const std::string before_reload = open[0][0];
    ASSERT_TRUE(app().reload("main")) << app().log();
    ASSERT_TRUE(eventually([&] {
        return rows(activities_db, "SELECT ended_at IS NOT NULL FROM sessions WHERE id = ?1",
                    before_reload) == nlohmann::json::parse("[[1]]");
    })) << rows(activities_db, "SELECT id, ended_at FROM sessions").dump()
        << "\n"
        << app().log();
    EXPECT_EQ(rows(session_db, "SELECT ended_at IS NOT NULL FROM sessions WHERE id = ?1", before_reload),
              nlohmann::json::parse("[[1]]"));
    EXPECT_FALSE(fs::exists(telemetry / before_reload / ("_active_" + before_reload + ".bin")));
    nlohmann::json reloaded;
    ASSERT_TRUE(eventually([&] {
        reloaded = rows(activities_db, open_kerbwise_sessions);
        return reloaded.size() == 1u && new_run_polled(reloaded[0][0]);
    })) << app().log();
    EXPECT_EQ(rows(session_db, "SELECT lap_number FROM laps WHERE session_id = ?1",
                   reloaded[0][0].get<std::string>()),
              nlohmann::json::array());
    ASSERT_EQ(real().quit(), 0) << app().log();
    EXPECT_EQ(rows(activities_db, open_kerbwise_sessions), nlohmann::json::array()) << app().log();
    EXPECT_EQ(rows(session_db, "SELECT id FROM sessions WHERE ended_at IS NULL"), nlohmann::json::array());
}

} // namespace
