// The detector's rules as scenarios: each a sequence of passes (a telemetry
// snapshot and the player's standing) and the exact activities every pass
// must produce, data written as the record stores it.

#include "activity_store/detector/activity_detector.hpp"
#include "activity_store/detector/lap_time_text.hpp"
#include "base/json/write.hpp"

#include <cmath>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

// Snapshots below name only the fields a pass is about; the rest keep their
// defaults, optional fields included.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace activity_store;
using namespace activity_store::detector;
using sim_bridge::SimStandings;
using sim_bridge::SimTelemetry;

// Used as a speed, it is expected in the data as JSON null; used as a last lap time, it is
// expected to pass the lap by. NaN is unequal even to itself, so comparing activities as text
// rather than number by number keeps such a case checkable.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// Infinity is greater than zero, so a check for a positive lap time alone would accept it. The
// scenario that uses it therefore also pins down that a lap time must be finite.
constexpr double inf = std::numeric_limits<double>::infinity();

// The scenarios fill this aggregate by position, so the order of the three members is part of how
// every table entry reads. `{{}, 9, {}}` is a default snapshot, ninth place and no activities.
struct Pass {
    SimTelemetry telemetry;
    // An empty value becomes a null standings pointer in the test. That differs from standings
    // that are present but do not list the player, which have a test of their own further down.
    std::optional<std::int32_t> position; // the player's standing; nothing: no standings this pass
    // Compared as a whole list, so the order counts as well as the texts. An empty list is a claim
    // too: the pass must produce nothing.
    std::vector<std::string> activities;  // as `shown` writes them
};

struct Scenario {
    // Becomes the last part of the test's name, so it must be unique within the table and made of
    // characters googletest accepts there, which rules out spaces and punctuation such as dots.
    std::string name;
    std::vector<Pass> passes;
    // Counts from zero, and the reset comes before that pass is processed: with 2, the third pass
    // is the first one the new session sees. It stands last with a default so that scenarios
    // without a reset can leave it out.
    std::optional<std::size_t> reset_before = std::nullopt; // index of the pass a new session starts at
};

// Turns an activity into one line, so a failed comparison prints readable texts. A field that is
// not written here is not checked by the scenarios. Whole numbers look different in the two halves
// of the line: fmt writes the session time 440.0 as `440`, while the JSON data has `440.0`.
std::string shown(const DetectedActivity& a) {
    std::string data;
    // The expected texts hold the JSON keys in alphabetical order and the numbers exactly as
    // written, so a change in either fails the scenarios. A float widened to double shows its full
    // digits: 0.1f is expected as 0.10000000149011612.
    base::json::write_generic(data, a.data);
    return fmt::format("{} {} {} lap {} at {}: {} {}", a.activity_type, a.importance,
                       category_text(a.category), a.lap, a.session_time, a.description, data);
}

// The player (car 7) at `position` among two cars.
SimStandings standings_at(std::int32_t position) {
    SimStandings standings;
    // Ties the standings to the second entry below through its `car_idx`. The player is
    // deliberately not the first entry, so code that took the first entry's position instead of
    // looking the player up would give wrong activities.
    standings.player_car_idx = 7;
    standings.entries.resize(2);
    standings.entries[0].car_idx = 3;
    // The other car leads unless the player does, so the two never share a position. For 5 the
    // entries hold 1 and 5; for 1 they hold 2 and 1.
    standings.entries[0].position = position == 1 ? 2 : 1;
    standings.entries[1].car_idx = 7;
    standings.entries[1].position = position;
    return standings;
}

// Every pass is a complete snapshot: a field left out returns to its default and does not carry
// over from the pass before. The pit exit is made that way, by a pass that no longer names
// `in_pits`. When adding a pass, repeat each value that is meant to stay, such as the incident
// count or the lap, or the detector sees it change.
std::vector<Scenario> scenarios() {
    // The incident cases fix the cooldown at 2000 ms with its end included: after a report at
    // 4000, a pass at 5999 is silent and one at 6000 reports. The delta runs from the last
    // reported count and the total from the baseline. With a baseline of 4 and 5 already reported,
    // 7 gives +2 and total 3; 11 then gives +4 and total 7, although the count had dropped to 1 in
    // between.
    return {
        {"TheFirstPassOnlyRecords",
         {{{.timestamp_ms = 9000,
            .lap = 3,
            .last_lap_time = 90.0,
            .incident_count = 4,
            .in_pits = true,
            .lat_g = 2.0f,
            .yellow = true},
           3,
           {}},
          // The pit state starts outside the pits, and the lap count at none.
          {{.timestamp_ms = 9050,
            .session_time = 12.5,
            .lap = 3,
            .last_lap_time = 90.0,
            .incident_count = 4,
            .in_pits = true,
            .yellow = true},
           3,
           {R"(pit_entry 1 pit lap 3 at 12.5: Entered pits on lap 3 {"lap":3,"sessionTime":12.5})",
            R"(lap_pb 2 lap lap 2 at 12.5: Lap 2 - 1:30.000 {"bestLapTime":90.0,"isInvalid":false,)"
            R"("isPersonalBest":true,"lapNumber":2,"lapTime":90.0,"lapTimeFormatted":"1:30.000"})"}}}},

        {"IncidentsWithTheirCooldown",
         {{{.timestamp_ms = 1000, .incident_count = 4}, {}, {}},
          {{.timestamp_ms = 4000,
            .session_time = 31.0,
            .speed_kmh = 120.0f,
            .lap = 2,
            .lap_dist_pct = 0.25f,
            .incident_count = 5},
           {},
           {R"(minor_incident 0 incident lap 2 at 31: +1x incident (total: 1x) )"
            R"({"incidentDelta":1,"speedKph":120.0,"totalIncidents":1,"trackPct":0.25})"}},
          // A rise during the cooldown is held back, then reported whole.
          {{.timestamp_ms = 5000, .incident_count = 7}, {}, {}},
          {{.timestamp_ms = 5999, .incident_count = 7}, {}, {}},
          {{.timestamp_ms = 6000, .session_time = 33.0, .incident_count = 7},
           {},
           {R"(contact 1 incident lap 0 at 33: +2x incident (total: 3x) )"
            R"({"incidentDelta":2,"speedKph":0.0,"totalIncidents":3,"trackPct":0.0})"}},
          // A count that falls changes nothing; the next rise counts from the last reported count.
          {{.timestamp_ms = 9000, .incident_count = 1}, {}, {}},
          {{.timestamp_ms = 12000,
            .session_time = 40.0,
            .speed_kmh = static_cast<float>(nan),
            .lap = 3,
            .incident_count = 11},
           {},
           {R"(major_incident 2 incident lap 3 at 40: +4x incident (total: 7x) )"
            R"({"incidentDelta":4,"speedKph":null,"totalIncidents":7,"trackPct":0.0})"}}}},

        {"ARiseSeenInTheCooldownIsReportedAfterIt",
         {{{.timestamp_ms = 9000, .incident_count = 2}, {}, {}},
          {{.timestamp_ms = 10000, .incident_count = 3},
           {},
           {R"(minor_incident 0 incident lap 0 at 0: +1x incident (total: 1x) )"
            R"({"incidentDelta":1,"speedKph":0.0,"totalIncidents":1,"trackPct":0.0})"}},
          {{.timestamp_ms = 11000, .incident_count = 4}, {}, {}},
          {{.timestamp_ms = 12500, .incident_count = 4},
           {},
           {R"(minor_incident 0 incident lap 0 at 0: +1x incident (total: 2x) )"
            R"({"incidentDelta":1,"speedKph":0.0,"totalIncidents":2,"trackPct":0.0})"}}}},

        {"PositionChanges",
         {{{.lap = 4}, 5, {}},
          {{.session_time = 50.0, .lap = 4, .lap_dist_pct = 0.1f},
           3,
           {R"(overtake 1 position lap 4 at 50: P5 → P3 )"
            R"({"newPosition":3,"positionDelta":2,"previousPosition":5,"trackPct":0.10000000149011612})"}},
          {{.session_time = 51.0, .lap = 4, .lap_dist_pct = 0.5f},
           6,
           {R"(passed 0 position lap 4 at 51: P3 → P6 )"
            R"({"newPosition":6,"positionDelta":-3,"previousPosition":3,"trackPct":0.5})"}},
          {{.lap = 4}, {}, {}},
          // Without standings in the previous pass, the last position seen.
          {{.session_time = 53.0, .lap = 5},
           4,
           {R"(overtake 1 position lap 5 at 53: P6 → P4 )"
            R"({"newPosition":4,"positionDelta":2,"previousPosition":6,"trackPct":0.0})"}},
          {{.lap = 5}, 4, {}}}},

        {"APositionFirstSeenLaterIsOnlyRecorded",
         {{{}, {}, {}},
          {{}, {}, {}},
          {{}, 9, {}},
          {{}, 9, {}},
          {{.session_time = 8.0},
           10,
           {R"(passed 0 position lap 0 at 8: P9 → P10 )"
            R"({"newPosition":10,"positionDelta":-1,"previousPosition":9,"trackPct":0.0})"}}}},

        {"PitEntryAndExit",
         {{{.lap = 6}, {}, {}},
          {{.session_time = 410.25, .lap = 6, .in_pits = true},
           {},
           {R"(pit_entry 1 pit lap 6 at 410.25: Entered pits on lap 6 {"lap":6,"sessionTime":410.25})"}},
          {{.lap = 6, .in_pits = true}, {}, {}},
          {{.session_time = 440.0, .lap = 7},
           {},
           {R"(pit_exit 1 pit lap 7 at 440: Exited pits on lap 7 {"lap":7,"sessionTime":440.0})"}}}},

        {"LapsBestCompletedAndInvalid",
         {{{.lap = 1}, {}, {}},
          {{.session_time = 92.6, .lap = 2, .last_lap_time = 92.5},
           {},
           {R"(lap_pb 2 lap lap 1 at 92.6: Lap 1 - 1:32.500 {"bestLapTime":92.5,"isInvalid":false,)"
            R"("isPersonalBest":true,"lapNumber":1,"lapTime":92.5,"lapTimeFormatted":"1:32.500"})"}},
          {{.lap = 2, .last_lap_time = 92.5}, {}, {}},
          {{.session_time = 185.7, .lap = 3, .last_lap_time = 93.0},
           {},
           {R"(lap_completed 0 lap lap 2 at 185.7: Lap 2 - 1:33.000 {"bestLapTime":92.5,"isInvalid":false,)"
            R"("isPersonalBest":false,"lapNumber":2,"lapTime":93.0,"lapTimeFormatted":"1:33.000"})"}},
          // An invalid lap that would have been a best says so, and leaves the best alone.
          {{.session_time = 276.7, .lap = 4, .last_lap_time = 91.0, .lap_invalid = true},
           {},
           {R"(lap_invalid 0 lap lap 3 at 276.7: Lap 3 - 1:31.000 {"bestLapTime":92.5,"isInvalid":true,)"
            R"("isPersonalBest":true,"lapNumber":3,"lapTime":91.0,"lapTimeFormatted":"1:31.000"})"}},
          // A jump reports the lap before the new one; a fall back nothing until past the highest.
          {{.session_time = 400.0, .lap = 6, .last_lap_time = 92.125},
           {},
           {R"(lap_pb 2 lap lap 5 at 400: Lap 5 - 1:32.125 {"bestLapTime":92.125,"isInvalid":false,)"
            R"("isPersonalBest":true,"lapNumber":5,"lapTime":92.125,"lapTimeFormatted":"1:32.125"})"}},
          {{.lap = 4, .last_lap_time = 80.0}, {}, {}},
          {{.lap = 6, .last_lap_time = 80.0}, {}, {}},
          {{.session_time = 500.0, .lap = 7, .last_lap_time = 65.1},
           {},
           {R"(lap_pb 2 lap lap 6 at 500: Lap 6 - 1:05.100 {"bestLapTime":65.1,"isInvalid":false,)"
            R"("isPersonalBest":true,"lapNumber":6,"lapTime":65.1,"lapTimeFormatted":"1:05.100"})"}}}},

        // The simulator's "no time" (nothing, 0, -1) and values that are no
        // time at all pass the lap by; the first real time is the best.
        {"ALapWithoutATimeIsPassedBy",
         {{{.lap = 1}, {}, {}},
          {{.lap = 2}, {}, {}},
          {{.lap = 3, .last_lap_time = 0.0}, {}, {}},
          {{.lap = 4, .last_lap_time = -1.0}, {}, {}},
          {{.lap = 5, .last_lap_time = nan}, {}, {}},
          {{.lap = 6, .last_lap_time = inf}, {}, {}},
          {{.lap = 6, .last_lap_time = 95.5}, {}, {}},
          {{.session_time = 600.0, .lap = 7, .last_lap_time = 95.5},
           {},
           {R"(lap_pb 2 lap lap 6 at 600: Lap 6 - 1:35.500 {"bestLapTime":95.5,"isInvalid":false,)"
            R"("isPersonalBest":true,"lapNumber":6,"lapTime":95.5,"lapTimeFormatted":"1:35.500"})"}}}},

        {"YellowAndGreenFlags",
         {{{.yellow = true}, {}, {}},
          {{.yellow = true}, {}, {}},
          {{.session_time = 70.0, .lap = 2},
           {},
           {R"(green_flag 1 flag lap 2 at 70: Track clear, green flag {})"}},
          {{.session_time = 71.0, .lap = 2, .yellow = true},
           {},
           {R"(yellow_flag 2 flag lap 2 at 71: Yellow flag displayed {})"}}}},

        // The spin's activity keeps its texts and data; it is made on the
        // first pass that shows the car turning in its slide, once.
        {"ASpinIsReportedOnceAsItsSlideShows",
         {{{.timestamp_ms = 1000, .speed_kmh = 100.0f, .velocity_x = 27.8f, .velocity_y = 0.5f}, {}, {}},
          {{.timestamp_ms = 1050,
            .session_time = 20.0,
            .speed_kmh = 100.0f,
            .lap = 1,
            .lap_dist_pct = 0.125f,
            .lat_g = -1.0f,
            .yaw_rate = 3.0f,
            .velocity_x = 10.0f,
            .velocity_y = -25.0f},
           {},
           // 12.5 rounds to even.
           {R"(spin 1 incident lap 1 at 20: Spin detected at 12% track )"
            R"({"latG":-1.0,"speedKph":100.0,"trackPct":0.125})"}},
          {{.timestamp_ms = 1100,
            .speed_kmh = 90.0f,
            .yaw_rate = 3.0f,
            .velocity_x = -20.0f,
            .velocity_y = -10.0f},
           {},
           {}},
          {{.timestamp_ms = 1150,
            .speed_kmh = 80.0f,
            .yaw_rate = 3.0f,
            .velocity_x = -20.0f,
            .velocity_y = 5.0f},
           {},
           {}}}},

        {"EveryRuleInOnePassInRuleOrder",
         {{{.timestamp_ms = 10000, .lap = 1}, 3, {}},
          {{.timestamp_ms = 13000,
            .session_time = 90.0,
            .speed_kmh = 150.0f,
            .lap = 2,
            .lap_dist_pct = 0.625f,
            .last_lap_time = 89.75,
            .incident_count = 1,
            .in_pits = true,
            .lat_g = 1.0f,
            .yaw_rate = -2.0f,
            .velocity_x = 0.0f,
            .velocity_y = 41.7f,
            .yellow = true},
           2,
           {R"(minor_incident 0 incident lap 2 at 90: +1x incident (total: 1x) )"
            R"({"incidentDelta":1,"speedKph":150.0,"totalIncidents":1,"trackPct":0.625})",
            R"(overtake 1 position lap 2 at 90: P3 → P2 )"
            R"({"newPosition":2,"positionDelta":1,"previousPosition":3,"trackPct":0.625})",
            R"(pit_entry 1 pit lap 2 at 90: Entered pits on lap 2 {"lap":2,"sessionTime":90.0})",
            R"(lap_pb 2 lap lap 1 at 90: Lap 1 - 1:29.750 {"bestLapTime":89.75,"isInvalid":false,)"
            R"("isPersonalBest":true,"lapNumber":1,"lapTime":89.75,"lapTimeFormatted":"1:29.750"})",
            R"(yellow_flag 2 flag lap 2 at 90: Yellow flag displayed {})",
            R"(spin 1 incident lap 2 at 90: Spin detected at 62% track )"
            R"({"latG":1.0,"speedKph":150.0,"trackPct":0.625})"}}}},

        // A new session records its baseline again and forgets the best lap,
        // the positions and the lap count; only the incident cooldown runs on.
        {"AResetStartsOver",
         {{{.timestamp_ms = 1000, .lap = 5, .incident_count = 3}, 4, {}},
          {{.timestamp_ms = 4000,
            .session_time = 450.0,
            .lap = 6,
            .last_lap_time = 90.0,
            .incident_count = 4,
            .in_pits = true,
            .lat_g = 1.0f},
           4,
           {R"(minor_incident 0 incident lap 6 at 450: +1x incident (total: 1x) )"
            R"({"incidentDelta":1,"speedKph":0.0,"totalIncidents":1,"trackPct":0.0})",
            R"(pit_entry 1 pit lap 6 at 450: Entered pits on lap 6 {"lap":6,"sessionTime":450.0})",
            R"(lap_pb 2 lap lap 5 at 450: Lap 5 - 1:30.000 {"bestLapTime":90.0,"isInvalid":false,)"
            R"("isPersonalBest":true,"lapNumber":5,"lapTime":90.0,"lapTimeFormatted":"1:30.000"})"}},
          {{.timestamp_ms = 5000, .lap = 1, .incident_count = 4, .yellow = true}, 8, {}},
          {{.timestamp_ms = 5500, .lap = 1, .incident_count = 5, .yellow = true}, 8, {}},
          {{.timestamp_ms = 6000,
            .session_time = 95.0,
            .lap = 2,
            .last_lap_time = 95.0,
            .incident_count = 5,
            .yellow = true},
           7,
           {R"(minor_incident 0 incident lap 2 at 95: +1x incident (total: 1x) )"
            R"({"incidentDelta":1,"speedKph":0.0,"totalIncidents":1,"trackPct":0.0})",
            R"(overtake 1 position lap 2 at 95: P8 → P7 )"
            R"({"newPosition":7,"positionDelta":1,"previousPosition":8,"trackPct":0.0})",
            R"(lap_pb 2 lap lap 1 at 95: Lap 1 - 1:35.000 {"bestLapTime":95.0,"isInvalid":false,)"
            R"("isPersonalBest":true,"lapNumber":1,"lapTime":95.0,"lapTimeFormatted":"1:35.000"})"}}},
         2},
    };
}

// Adds nothing to the fixture but the parameter type. Each test builds its own detector, so no
// state passes from one scenario to the next.
class DetectorScenario : public ::testing::TestWithParam<Scenario> {};

// Runs all passes of a scenario through one detector, because what a pass must produce depends on
// what earlier passes left behind: the baseline, the last position, the best lap and the cooldown.
TEST_P(DetectorScenario, ProducesExactlyTheseActivities) {
    const Scenario& scenario = GetParam();
    ActivityDetector detector(ActivitySource::Skimla);
    for (std::size_t i = 0; i < scenario.passes.size(); ++i) {
        const Pass& pass = scenario.passes[i];
        // An empty optional is unequal to every index, so scenarios without a reset never enter
        // this branch.
        if (scenario.reset_before == i) {
            RaceSession next;
            next.id = "sess_2";
            detector.reset(next);
            // ASSERT ends the test here if the detector holds no session, since the next line
            // dereferences it.
            ASSERT_TRUE(detector.session());
            EXPECT_EQ(detector.session()->id, "sess_2");
        }
        // Declared outside the call because `process` gets a pointer into it, which must stay
        // valid while the pass is handled. Left empty, it leads to a null pointer.
        std::optional<SimStandings> standings;
        if (pass.position)
            standings = standings_at(*pass.position);
        std::vector<std::string> produced;
        // The middle argument is null in every call in these tests, so the rules checked here work
        // from the telemetry and the standings alone.
        for (const auto& activity :
             detector.process(pass.telemetry, nullptr, standings ? &*standings : nullptr))
            produced.push_back(shown(activity));
        // EXPECT rather than ASSERT lets the remaining passes run after a mismatch, and the
        // zero-based index tells which entry of the table failed. Later failures may only follow
        // from the first, so start with the lowest index.
        EXPECT_EQ(produced, pass.activities) << "pass " << i;
    }
}

// Makes one test per scenario, named after it, so that a single rule can be run with a filter.
INSTANTIATE_TEST_SUITE_P(Rules, DetectorScenario, ::testing::ValuesIn(scenarios()),
                         [](const auto& info) { return info.param.name; });

// Traces of the player's car at the daemon's 20 passes a second. Each part
// holds its speed and lateral load while the sideslip (the angle between where
// the car faces and where it travels) goes from one value to another; the car
// turns with its path and with that change of sideslip.
struct Motion {
    // Must be above zero, since the rate of turning is divided by it. It is rounded to whole
    // passes of 50 ms, so 0.5 gives 10 passes.
    double seconds;
    // Must not be zero either: the yaw rate divides by it, which is why even the slide to a stop
    // ends at 10 km/h.
    double speed_kmh;
    // The sign gives the side of the corner and so the direction the path turns; zero means the
    // path is straight.
    double lat_g;
    // Angles may run past 180 degrees to describe whole turns: 0 to 720 is two of them. Only the
    // sine and cosine reach the snapshot, so 360 looks the same as 0 there, while the difference
    // between the two angles still sets the yaw rate.
    double sideslip_from_deg;
    double sideslip_to_deg;
};

struct SpinTrace {
    std::string name;
    std::vector<Motion> motions;
    // The total over the whole trace; at which pass a spin is reported is not checked here.
    int spins;
};

// Samples each part every 50 ms and derives the yaw rate and body velocities from its speed, load
// and sideslip, so that the signals agree with each other as in a real car. Fields not set here
// keep their defaults.
std::vector<SimTelemetry> passes_of(const std::vector<Motion>& motions) {
    constexpr double pass_s = 0.05;
    constexpr double degree = std::numbers::pi / 180.0;
    std::vector<SimTelemetry> passes;
    // Runs on through all parts, so time never jumps back or restarts where one part meets the
    // next.
    std::uint64_t now_ms = 1'000'000;
    for (const auto& m : motions) {
        // From km/h to m/s, which the yaw rate and the velocities below need: 80 km/h becomes 22.2
        // m/s.
        double speed = m.speed_kmh / 3.6;
        // Radians per second, constant over the part. A full turn in 1.5 s gives 2π / 1.5, about
        // 4.19.
        double turning = (m.sideslip_to_deg - m.sideslip_from_deg) * degree / m.seconds;
        // Rounds instead of truncating, because a decimal quotient can land just below the whole
        // number and would then lose a pass.
        int count = static_cast<int>(std::lround(m.seconds / pass_s));
        // Counts from 1 to `count`, so a part ends exactly on its final sideslip and leaves out
        // its starting one, which the part before normally ends on. From 5 to 65 degrees in 10
        // passes, the samples are 11, 17 and so on up to 65.
        for (int i = 1; i <= count; ++i) {
            double slip =
                (m.sideslip_from_deg + (m.sideslip_to_deg - m.sideslip_from_deg) * i / count) * degree;
            SimTelemetry t;
            // Advances the clock first and then stores it, so the first pass is at 1,000,050. The
            // 50 ms must match `pass_s`, or the yaw rate would no longer fit the time between
            // passes.
            t.timestamp_ms = now_ms += 50;
            t.speed_kmh = static_cast<float>(m.speed_kmh);
            t.lat_g = static_cast<float>(m.lat_g);
            // Lateral acceleration divided by speed is how fast the path turns; the change of
            // sideslip is added to it. At 80 km/h and 1.5 g that is 14.7 / 22.2, about 0.66 rad/s,
            // and with one turn in 1.5 s about 4.85 in all.
            t.yaw_rate = static_cast<float>(m.lat_g * 9.81 / speed + turning);
            // Splits the speed along the car's own axes: x is forward and y sideways. At 90
            // degrees all of it is in y, and at 180 degrees x is negative because the car travels
            // backwards, while `speed_kmh` stays positive throughout.
            t.velocity_x = static_cast<float>(speed * std::cos(slip));
            t.velocity_y = static_cast<float>(speed * std::sin(slip));
            passes.push_back(t);
        }
    }
    return passes;
}

// Quick changes of direction, one second each: the load switches side while the sideslip swings
// across. At 120 km/h, 2 g and 8 degrees the yaw rate is about 0.59 + 0.28 = 0.87 rad/s, brisk
// turning that must still not count as a spin.
std::vector<Motion> corner_to_corner(double speed_kmh, double lat_g, double sideslip_deg, int corners) {
    std::vector<Motion> motions;
    for (int i = 0; i < corners; ++i) {
        // Even corners go to the positive side and odd ones to the negative. Each corner starts at
        // the sideslip the last one ended on, so the angle has no jump between them.
        double side = i % 2 == 0 ? 1.0 : -1.0;
        motions.push_back({1.0, speed_kmh, side * lat_g, -side * sideslip_deg, side * sideslip_deg});
    }
    return motions;
}

// Near misses stand beside true spins to hold the rule from both sides: a slide to 55 degrees
// gives none and one to 65 gives one. Keep such pairs together when tuning the detector, since
// either one alone would let the limit drift.
std::vector<SpinTrace> spin_traces() {
    // Calm driving that leads in to a slide and also separates two of them. Its five seconds
    // between two turns must be enough for the detector to report the second as a new spin.
    const Motion straight{5.0, 150.0, 0.1, 1.0, 1.0};
    // 30 passes of 12 degrees each. The car passes through facing backwards and ends facing
    // forwards again, and all of that must count once.
    const Motion one_turn{1.5, 80.0, 1.5, 0.0, 360.0};
    // Parts need not join up: the two turns end at 720 degrees and the next part is at 180, so the
    // angle jumps within one pass. In the shoved car both terms of the yaw rate are zero, so only
    // its 90 degrees of sideslip suggest a spin, and that must not be enough.
    return {
        {"SteadyCorneringAt1_5gAnd60kmh", {{10.0, 60.0, 1.5, 5.0, 5.0}}, 0},
        {"SteadyCorneringAt2_5gAnd200kmh", {{10.0, 200.0, 2.5, 3.0, 3.0}}, 0},
        {"CornerToCornerAt2gAnd120kmh", corner_to_corner(120.0, 2.0, 8.0, 10), 0},
        // A lap at 40 to 66 km/h and up to 1.3 g, with a slide to 25 degrees off the track.
        {"AnEntryLevelLapWithAnOffTrackSlide",
         {{20.0, 50.0, 1.2, 4.0, 4.0},
          {0.5, 45.0, 1.3, 4.0, 25.0},
          {0.5, 45.0, 1.3, 25.0, 4.0},
          {35.0, 66.0, 1.0, 3.0, 3.0}},
         0},
        {"ASlideToFiftyFiveDegrees",
         {straight, {0.5, 100.0, 1.5, 5.0, 55.0}, {0.5, 100.0, 1.5, 55.0, 5.0}},
         0},
        {"ASlideToSixtyFiveDegrees",
         {straight, {0.5, 100.0, 1.5, 5.0, 65.0}, {0.5, 100.0, 1.5, 65.0, 5.0}},
         1},
        {"OneTurnAbout", {straight, one_turn, straight}, 1},
        // Two turns and a slide backwards to a stop: still the one spin.
        {"TwoTurnsThenBackwardsToAStop",
         {straight,
          {3.0, 70.0, 1.5, 0.0, 720.0},
          {1.0, 40.0, 0.0, 180.0, 180.0},
          {2.0, 10.0, 0.0, 180.0, 180.0}},
         1},
        {"TwoSpinsFiveSecondsApart", {straight, one_turn, straight, one_turn, straight}, 2},
        {"ATurnAboutBelow30kmh", {{2.0, 25.0, 0.5, 0.0, 360.0}}, 0},
        // A car shoved sideways by another does not turn: no spin.
        {"ShovedSidewaysWithoutTurning", {straight, {1.0, 50.0, 0.0, 90.0, 90.0}, straight}, 0},
    };
}

// A separate fixture because a parameterised suite has a single parameter type, here a trace and
// not a scenario.
class SpinTraceTest : public ::testing::TestWithParam<SpinTrace> {};

// Counts only spin activities and ignores other types, so a trace tests the spin rule alone. No
// standings are passed.
TEST_P(SpinTraceTest, GivesThisManySpins) {
    ActivityDetector detector(ActivitySource::Skimla);
    int spins = 0;
    for (const auto& pass : passes_of(GetParam().motions))
        for (const auto& activity : detector.process(pass, nullptr, nullptr))
            spins += activity.activity_type == "spin";
    EXPECT_EQ(spins, GetParam().spins);
}

INSTANTIATE_TEST_SUITE_P(Traces, SpinTraceTest, ::testing::ValuesIn(spin_traces()),
                         [](const auto& info) { return info.param.name; });

// The same kind of full turn as in the traces, with a yaw rate of about 3.8 rad/s, but without the
// velocities that give the sideslip. Turning fast alone must not be taken for a spin.
TEST(ActivityDetector, NoSpinWithoutTheBodyVelocities) {
    ActivityDetector detector(ActivitySource::Skimla);
    auto passes = passes_of({{2.0, 80.0, 1.5, 0.0, 360.0}});
    for (auto& pass : passes) {
        // Clears the optional fields rather than setting them to zero, which would be a reading of
        // its own.
        pass.velocity_x.reset();
        pass.velocity_y.reset();
        // Checked on every pass, so an activity of any type fails the test, wherever in the trace
        // it appears.
        EXPECT_TRUE(detector.process(pass, nullptr, nullptr).empty());
    }
}

// A pass whose standings lack the player must neither report a change nor erase the position last
// seen.
TEST(ActivityDetector, StandingsWithoutThePlayerGiveNoPosition) {
    ActivityDetector detector(ActivitySource::Skimla);
    SimStandings without_player = standings_at(2);
    // No entry has this index, though both cars are still listed, so looking the player up finds
    // nothing.
    without_player.player_car_idx = 99;
    SimStandings at_two = standings_at(2), at_one = standings_at(1);
    // The first pass only records second place; the next confirms that an unchanged position is
    // silent.
    EXPECT_TRUE(detector.process({}, nullptr, &at_two).empty());
    EXPECT_TRUE(detector.process({}, nullptr, &at_two).empty());
    EXPECT_TRUE(detector.process({}, nullptr, &without_player).empty());
    // Reports the move from second to first across the gap, which shows that second place was
    // remembered.
    auto activities = detector.process({}, nullptr, &at_one);
    // ASSERT, because the next line reads the first element and must not run on an empty list.
    ASSERT_EQ(activities.size(), 1u);
    EXPECT_EQ(activities[0].description, "P2 → P1");
}

TEST(LapTimeText, MinutesThenZeroPaddedSeconds) {
    // The edge cases: 59.9996 becomes 0:60.000, since the minutes are settled before the seconds
    // are rounded and nothing carries over. 3600 stays 60 minutes, as there is no hour part.
    // 754.0625 is 12 minutes and 34.0625 seconds, an exact tie that rounds to the even digit,
    // 34.062.
    const std::vector<std::pair<double, std::string>> cases = {
        {83.456, "1:23.456"}, {65.1, "1:05.100"},    {59.9996, "0:60.000"},   {92.5, "1:32.500"},
        {0.5, "0:00.500"},    {3600.0, "60:00.000"}, {754.0625, "12:34.062"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(format_lap_time(seconds), text) << seconds;
    // Minutes beyond the 32-bit range stop at its limit.
    EXPECT_TRUE(format_lap_time(1e300).starts_with("2147483647:"));
}

} // namespace
