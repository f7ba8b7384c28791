// A drive in the real program: the iRacing emulator, writing the shared
// memory of the program's own objects, drives three laps at one fixed pace
// (three laps of exactly equal time), an incident and a pit stop while the
// signed-in driver watches the Live tab. The page records the drive into the
// session database and, holding the detector role, into the shared activity
// database beside the daemon's own session. The driver then closes the main
// window during the drive: the session keeps its laps and totals, without an
// end.

#include "base/sqlite/connection.hpp"
#include "iracing_emulator/emulator_process.hpp"
#include "iracing_emulator/object_prefix.hpp"
#include "support/page_state.hpp"
#include "support/real_app_test.hpp"
#include "test_support/eventually.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

using test_support::eventually;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// 92.5 s laps in 8 s of real time. The car slows to pit-lane speed (16 m/s)
// before it stops in its box, as a driver does.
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
hold
)";

// Every row of the query, each as an array of its values.
nlohmann::json rows(const fs::path& database, const std::string& sql, const std::string& bound = {}) {
    nlohmann::json out = nlohmann::json::array();
    auto connection = base::sqlite::Connection::open(database, 5000);
    if (!connection) {
        ADD_FAILURE() << database << ": " << connection.error().message;
        return out;
    }
    auto statement = connection->prepare(sql);
    if (!statement || (!bound.empty() && !statement->bind(1, std::string_view(bound)))) {
        ADD_FAILURE() << sql << ": " << connection->last_error_message();
        return out;
    }
    while (true) {
        auto more = statement->step();
        if (!more || !*more)
            break;
        nlohmann::json row = nlohmann::json::array();
        for (int column = 0; column < statement->column_count(); ++column) {
            using base::sqlite::StorageClass;
            switch (statement->storage(column)) {
            case StorageClass::Integer:
                row.push_back(statement->integer(column));
                break;
            case StorageClass::Real:
                row.push_back(statement->real(column));
                break;
            case StorageClass::Text:
                row.push_back(std::string(statement->text(column)));
                break;
            default:
                row.push_back(nullptr);
            }
        }
        out.push_back(std::move(row));
    }
    return out;
}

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
    ASSERT_TRUE(eventually(lap_three_shown, 60s)) << page_value(live_panel_text) << "\n" << app().log();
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
    ASSERT_TRUE(eventually(pit_exit_recorded, 30s)) << page_value(live_panel_text);

    // The driver closes the main window while still on track.
    ASSERT_EQ(real().quit(), 0) << app().log();

    const fs::path session_db = real().home().data() / "kerbwise" / "session_data.db";
    auto sessions =
        rows(session_db, "SELECT id, sim, track_name, session_type, ended_at, total_laps, best_lap_time, "
                         "average_lap_time FROM sessions");
    ASSERT_EQ(sessions.size(), 1u) << sessions.dump();
    const std::string session_id = sessions[0][0];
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
    EXPECT_EQ(shared[0], nlohmann::json::array({"kerbwise", session_id, "Spa-Francorchamps", nullptr}));
    EXPECT_EQ(shared[1][0], "skimla") << shared.dump();
    EXPECT_EQ(rows(activities_db,
                   "SELECT lap_number, lap_time FROM lap_times WHERE session_id = ?1 ORDER BY lap_number",
                   session_id),
              nlohmann::json::parse("[[1, 92.5], [2, 92.5], [3, 92.5]]"));
    auto files = rows(activities_db,
                      "SELECT lap, sample_count > 0 FROM telemetry_files WHERE session_id = ?1 ORDER BY lap",
                      session_id);
    EXPECT_EQ(files, nlohmann::json::parse("[[1, 1], [2, 1], [3, 1]]"));
}

} // namespace
