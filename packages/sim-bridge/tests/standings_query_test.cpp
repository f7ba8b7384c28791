/*
 * Checks how read_standings combines the driver list of the session text with the per-car
 * telemetry arrays into drivers and sorted entries. Helpers write the DriverInfo text and the
 * array values into an emulator, and a state taken from it afterwards goes to the reader together
 * with a timestamp. The cases cover text fallbacks, the rules that leave the pace car out,
 * positions and time gaps, and finding the player's entry. The first test also captures the debug
 * log, whose lines include the drivers that were dropped.
 */
#include "base/log.hpp"
#include "emulated_states.hpp"
#include "iracing_emulator/session_yaml.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/standings_query.hpp"

#include <gtest/gtest.h>

namespace {

using namespace sim_bridge_tests;
using base::log::Level;
using sim_bridge::SimStandings;
using sim_bridge::adapters::iracing::shared_memory::read_standings;

// The log target that captured messages are matched against, together with their level and text.
constexpr std::string_view target = "sim_bridge::adapters::iracing::shared_memory";

// The entries are inserted as they are, so they must be indented to fit under Drivers and end with
// a line break, because the closing dots follow directly. The player's car index is passed as
// text, which lets a test write it in any form.
std::string drivers_yaml(std::string_view drivers, std::string_view driver_car_idx = "2") {
    return fmt::format("---\nDriverInfo:\n DriverCarIdx: {}\n Drivers:\n{}...\n", driver_car_idx, drivers);
}

// One car's values for the CarIdx arrays. The defaults put each car on the same lap at the same
// estimated time, and a lap time of -1 means that none has been set.
struct Car {
    std::int32_t idx;
    std::int32_t position;
    std::int32_t laps_completed = 5;
    float est_time = 10.0f;
    float best_lap = -1.0f;
    float last_lap = -1.0f;
};

// The car index is also the place in each array, so it must not be negative: the cast would turn
// it into a huge index.
void set_cars(IRacingEmulator& e, const std::vector<Car>& cars) {
    for (const auto& car : cars) {
        auto idx = static_cast<std::size_t>(car.idx);
        e.set("CarIdxPosition", idx, car.position);
        e.set("CarIdxLapCompleted", idx, car.laps_completed);
        e.set("CarIdxEstTime", idx, car.est_time);
        e.set("CarIdxBestLapTime", idx, car.best_lap);
        e.set("CarIdxLastLapTime", idx, car.last_lap);
    }
}

TEST(StandingsQuery, DriversFromTheSessionInformation) {
    EmulatedStates states;
    auto& e = states.emulator;
    // Three entries, each for a different path: a pace car known by its name, a driver with nearly
    // everything filled in, and one without a CarIdx, who takes car index 2 from the place in the
    // list.
    ASSERT_TRUE(e.set_session_yaml(drivers_yaml(R"( - CarIdx: 0
   UserName: Pace Car
   CarScreenName: safety pcporsche911cup
 - CarIdx: 1
   UserName: Ana Costa
   AbbrevName: Costa, A
   CarNumber: "7"
   CarScreenName: Mazda MX-5 Cup
   CarScreenNameShort: MX-5
   CarClassShortName: "   "
   CarClassColor: 0xffda59
   LicColor: 0x0x00c702
   TeamName: Team #1 Racing
   LicString: B 3.20
   IRating: 1834
   IsSpectator: 0
 - UserName: Jo Dahl
   CarPath: dallara f3
   CarClassColor: "#abcdef"
   TeamName:
   IsSpectator: 1
)")));
    // This differs on purpose from the DriverCarIdx of 2 in the text. The variable decides
    // is_player, while the text decides player_car_idx and so player_entry.
    e.set("PlayerCarIdx", 1);
    e.set("CarIdxTrackSurface", 1, 3);
    e.set("CarIdxTrackSurface", 2, -1);
    e.set("CarIdxOnPitRoad", 2, 1);
    e.set("CarIdxLap", 1, 6);
    e.set("CarIdxClassPosition", 1, 2);
    e.set("CarIdxLapDistPct", 1, 0.25);
    // Car 1 is written first but is in position 2, so the entries only come out right if they are
    // sorted.
    set_cars(e, {{1, 2, 5, 10.0f, 93.1f, 94.0f}, {2, 1, 5, 12.0f, -1.0f, 0.0f}});
    // The capture has to exist before the read, because the log lines checked at the end are
    // written during it.
    base::log::Capture capture;
    SimStandings s = read_standings(states.next(), 42);

    // Two of the three listed drivers remain once the pace car is gone.
    ASSERT_EQ(s.drivers.size(), 2u);
    const auto& ana = s.drivers[0];
    EXPECT_EQ(ana.car_idx, 1);
    EXPECT_EQ(ana.id, "1");
    EXPECT_EQ(ana.user_name, "Ana Costa");
    EXPECT_EQ(ana.car_number, "7");
    EXPECT_EQ(ana.car_name, "Mazda MX-5 Cup");
    EXPECT_EQ(ana.class_name, "MX-5"); // a blank class name gives way to the short car name
    EXPECT_EQ(ana.class_color, "#ffda59");
    EXPECT_EQ(ana.lic_color, "#00c702"); // every leading 0x goes
    EXPECT_EQ(ana.team_name, "Team #1 Racing");
    EXPECT_EQ(ana.lic_string, "B 3.20");
    EXPECT_EQ(ana.irating, 1834);
    EXPECT_TRUE(ana.is_player);
    EXPECT_FALSE(ana.is_spectator);
    const auto& jo = s.drivers[1];
    EXPECT_EQ(jo.car_idx, 2); // its place in the list
    EXPECT_EQ(jo.car_number, "");
    EXPECT_EQ(jo.car_name, "dallara f3");
    // Without a class name or a short car name, the class falls back to the car name, which itself
    // came from CarPath because there is no CarScreenName.
    EXPECT_EQ(jo.class_name, "dallara f3");
    EXPECT_EQ(jo.class_color, "##abcdef");
    // A missing licence colour becomes white.
    EXPECT_EQ(jo.lic_color, "#FFFFFF");
    // TeamName is there but blank, which counts as no team rather than an empty name.
    EXPECT_FALSE(jo.team_name);
    EXPECT_EQ(jo.irating, 0);
    EXPECT_FALSE(jo.is_player);
    EXPECT_TRUE(jo.is_spectator);

    ASSERT_EQ(s.entries.size(), 2u);
    EXPECT_EQ(s.entries[0].car_idx, 2); // sorted by position
    // A track surface of -1 means the car is not in the world; car 1 with surface 3 is.
    EXPECT_FALSE(s.entries[0].in_world);
    EXPECT_TRUE(s.entries[0].on_pit_road);
    // Both 0 and a negative lap time count as no time: car 2 was given 0 for its last lap and -1
    // for its best.
    EXPECT_FALSE(s.entries[0].last_lap_time);
    EXPECT_FALSE(s.entries[0].best_lap_time);
    const auto& second = s.entries[1];
    EXPECT_EQ(second.id, "1");
    EXPECT_EQ(second.position, 2);
    EXPECT_EQ(second.class_position, 2);
    EXPECT_EQ(second.lap, 6);
    EXPECT_EQ(second.laps_completed, 5);
    EXPECT_EQ(second.lap_dist_pct, 0.25f);
    EXPECT_TRUE(second.in_world);
    // 93.1 has no exact float form, so it needs a float comparison; 94.0 below is exact and can be
    // compared directly.
    EXPECT_FLOAT_EQ(*second.best_lap_time, 93.1f);
    EXPECT_EQ(second.last_lap_time, 94.0);
    EXPECT_EQ(s.player_car_idx, 2);
    EXPECT_EQ(s.timestamp_ms, 42u);
    // The entry is looked up by player_car_idx, so it is car 2, although the driver marked
    // is_player is car 1.
    ASSERT_TRUE(s.player_entry());
    EXPECT_EQ(s.player_entry()->car_idx, 2);

    // The total is taken before the pace car is dropped, so it is 3 and not 2.
    EXPECT_TRUE(capture.contains(Level::Debug, target, "Total drivers in YAML: 3"));
    EXPECT_TRUE(capture.contains(
        Level::Debug, target,
        "Driver[0] CarIdx=0 Name='Pace Car' CarName='safety pcporsche911cup' IsPaceCar=true "
        "ClassShortName='' ClassID=0 ClassColor='#FFFFFF' FinalClass='safety pcporsche911cup'"));
    // The log keeps the raw short class name of three blanks next to the final class, which shows
    // that the fallback was taken.
    EXPECT_TRUE(
        capture.contains(Level::Debug, target,
                         "Driver[1] CarIdx=1 Name='Ana Costa' CarName='Mazda MX-5 Cup' IsPaceCar=false "
                         "ClassShortName='   ' ClassID=0 ClassColor='#ffda59' FinalClass='MX-5'"));
    EXPECT_TRUE(
        capture.contains(Level::Debug, target,
                         "Skipping pace car: CarIdx=0 Name='Pace Car' CarName='safety pcporsche911cup'"));
}

TEST(StandingsQuery, PaceCarsAreLeftOut) {
    struct Case {
        std::string name;
        // A negative value stands for an emulator without the PlayerCarIdx variable, not for a
        // variable holding -1.
        std::int32_t player;
        std::string car_zero_name;
        std::vector<std::int32_t> cars; // of the result
    };
    // Without marks in the text, two rules apply. A name with safety car or pace in it removes the
    // car even if it is the player's; otherwise car 0 is removed unless the player drives it. A
    // missing player variable does not count as driving car 0.
    const std::vector<Case> cases = {
        {"car 0 while the player is another car", 3, "Mazda MX-5 Cup", {1, 3}},
        {"car 0 as the player", 0, "Mazda MX-5 Cup", {0, 1, 3}},
        {"a safety car in any letter case", 0, "SAFETY Car", {1, 3}},
        {"a pace car", 0, "Mustang Pace", {1, 3}},
        {"no player variable", -1, "Mazda MX-5 Cup", {1, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EmulatorOptions options;
        // The set of variables is fixed when the emulator is created, so the choice is made before
        // EmulatedStates is built.
        if (c.player < 0)
            options.variables = variables_without({"PlayerCarIdx"});
        EmulatedStates states(options);
        ASSERT_TRUE(states.emulator.set_session_yaml(drivers_yaml(
            " - CarIdx: 0\n   CarScreenName: " + c.car_zero_name +
            "\n - CarIdx: 1\n   CarScreenName: MX-5\n - CarIdx: 3\n   CarScreenName: Dallara\n")));
        if (c.player >= 0)
            states.emulator.set("PlayerCarIdx", c.player);
        SimStandings s = read_standings(states.next(), 1);
        std::vector<std::int32_t> cars;
        for (const auto& driver : s.drivers)
            cars.push_back(driver.car_idx);
        EXPECT_EQ(cars, c.cars);
        EXPECT_EQ(s.entries.size(), c.cars.size());
        // Holds for one case alone, the one where car 0 is the player's and is kept; in the others
        // with player 0 the car is removed by its name.
        if (c.player == 0 && !cars.empty() && cars[0] == 0) {
            EXPECT_TRUE(s.drivers[0].is_player);
        }
    }
}

// Real session texts mark the pace car: its entry's CarIsPaceCar, and
// DriverInfo's PaceCarIdx (-1 without one). A mark decides over the car's
// name and place.
TEST(StandingsQuery, ThePaceCarMarksOfTheTextDecide) {
    struct Case {
        std::string name;
        std::string text;
        std::vector<std::int32_t> cars; // of the result
    };
    const std::string no_pace_car =
        "---\nDriverInfo:\n DriverCarIdx: 3\n PaceCarIdx: -1\n Drivers:\n"
        " - CarIdx: 0\n   CarScreenName: Mazda MX-5 Cup\n   CarIsPaceCar: 0\n"
        " - CarIdx: 3\n   CarScreenName: Mazda MX-5 Cup\n   CarIsPaceCar: 0\n\n...\n";
    // The player is car 3 in each case, so car 0 would be dropped by the place rule alone. It
    // stays when the entries carry CarIsPaceCar: 0 or when PaceCarIdx names another car or none. A
    // driver in a car named Safety first stays too, because the mark of 0 outweighs the name.
    const std::vector<Case> cases = {
        {"car 0 of a session without a pace car stays", no_pace_car, {0, 3}},
        {"the entry marked as the pace car goes, whatever its name",
         drivers_yaml(" - CarIdx: 0\n   CarScreenName: Dallara\n   CarIsPaceCar: 0\n"
                      " - CarIdx: 2\n   CarScreenName: Ford\n   CarIsPaceCar: 1\n"
                      " - CarIdx: 3\n   CarScreenName: Safety first\n   CarIsPaceCar: 0\n"),
         {0, 3}},
        {"PaceCarIdx without entry marks",
         "---\nDriverInfo:\n DriverCarIdx: 3\n PaceCarIdx: 2\n Drivers:\n - CarIdx: 0\n   CarScreenName: A\n"
         " - CarIdx: 2\n   CarScreenName: B\n - CarIdx: 3\n   CarScreenName: C\n...\n",
         {0, 3}},
        {"the emulator's text, shaped as the simulator's",
         iracing_emulator::session_yaml(iracing_emulator::SessionDescription::with_field(3, 2)),
         {1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EmulatedStates states;
        ASSERT_TRUE(states.emulator.set_session_yaml(c.text));
        states.emulator.set("PlayerCarIdx", 3);
        SimStandings s = read_standings(states.next(), 1);
        std::vector<std::int32_t> cars;
        for (const auto& driver : s.drivers)
            cars.push_back(driver.car_idx);
        EXPECT_EQ(cars, c.cars);
    }
}

// A gap is the difference in completed laps times a reference lap, plus the difference in
// estimated time. In the first case the leader has 6 laps and 10 s and car 1 has 5 laps and 30 s,
// so with a 90 s lap the gap is 90 + 20 = 110. Gaps can be negative: car 3 at 20 s on the same lap
// as car 1 is at -10. The gap behind equals the next car's gap ahead.
TEST(StandingsQuery, PositionsAndGaps) {
    struct Case {
        std::string name;
        std::vector<Car> cars;
        bool with_positions = true;
        // car_idx, then gap to leader, ahead, behind (nothing as NaN) in sorted order
        std::vector<std::tuple<std::int32_t, double, double, double>> expected;
    };
    // NaN marks a gap that must be absent, since 0 and negative numbers are real gaps here.
    const double none = std::nan("");
    // The reference lap is the smallest best lap of the field, 93.5 rather than 95.25 in the
    // second case, and 90 s only when nobody has one. A lone leader gets no gap to itself, whereas
    // a leader with cars behind gets 0.
    const std::vector<Case> cases = {
        {"no best lap: a lap counts 90 s",
         {{1, 2, 5, 30.0f}, {2, 1, 6, 10.0f}, {3, 3, 5, 20.0f}},
         true,
         {{2, 0.0, none, 110.0}, {1, 110.0, 110.0, -10.0}, {3, 100.0, -10.0, none}}},
        {"the smallest best lap is the reference",
         {{1, 1, 6, 10.0f, 95.25f}, {2, 2, 5, 10.0f, 93.5f}},
         true,
         {{1, 0.0, none, 93.5}, {2, 93.5, 93.5, none}}},
        {"position 0 leads, equal positions keep their order",
         {{1, 1, 5, 10.0f}, {2, 0, 5, 12.0f}, {3, 1, 5, 14.0f}},
         true,
         {{2, 0.0, none, -2.0}, {1, -2.0, -2.0, 4.0}, {3, 2.0, 4.0, none}}},
        {"a single car has no gaps", {{1, 1, 5, 10.0f}}, true, {{1, none, none, none}}},
        {"without positions the list order counts from 2, behind the pace car",
         {{1, 0, 5, 10.0f}, {2, 0, 5, 11.0f}},
         false,
         {{1, 0.0, none, 1.0}, {2, 1.0, 1.0, none}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EmulatorOptions options;
        if (!c.with_positions)
            options.variables = variables_without({"CarIdxPosition"});
        EmulatedStates states(options);
        // The safety car takes the first place in the list but is not among the case's cars. It
        // gives the case without positions its offset.
        std::string drivers = " - CarIdx: 0\n   CarScreenName: Safety Car\n";
        for (const auto& car : c.cars)
            drivers += fmt::format(" - CarIdx: {}\n", car.idx);
        ASSERT_TRUE(states.emulator.set_session_yaml(drivers_yaml(drivers)));
        states.emulator.set("PlayerCarIdx", 1);
        for (const auto& car : c.cars) {
            auto idx = static_cast<std::size_t>(car.idx);
            if (c.with_positions)
                states.emulator.set("CarIdxPosition", idx, car.position);
            states.emulator.set("CarIdxLapCompleted", idx, car.laps_completed);
            states.emulator.set("CarIdxEstTime", idx, car.est_time);
            states.emulator.set("CarIdxBestLapTime", idx, car.best_lap);
        }
        SimStandings s = read_standings(states.next(), 1);
        ASSERT_EQ(s.entries.size(), c.expected.size());
        // A missing value is replaced by NaN, so an expected number fails the comparison instead
        // of an empty optional being read.
        auto same = [none](std::optional<double> value, double expected) {
            if (std::isnan(expected))
                EXPECT_FALSE(value);
            else
                EXPECT_NEAR(value.value_or(none), expected, 1e-4);
        };
        // The size check above ends the test on a mismatch, which keeps the index within the
        // entries.
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            auto [car, leader, ahead, behind] = c.expected[i];
            EXPECT_EQ(s.entries[i].car_idx, car);
            same(s.entries[i].gap_to_leader, leader);
            same(s.entries[i].gap_ahead, ahead);
            same(s.entries[i].gap_behind, behind);
        }
        if (!c.with_positions) {
            // The place in the list, counted from 0, plus one: the first real car is at place 1
            // behind the safety car, so its position is 2.
            EXPECT_EQ(s.entries[0].position, 2);
        }
    }
}

TEST(StandingsQuery, NoPlayerEntryForACarWithoutAnEntry) {
    EmulatedStates states;
    // DriverCarIdx 7 names a car that is not in the list. PlayerCarIdx 1 is, but the lookup does
    // not fall back to it.
    ASSERT_TRUE(states.emulator.set_session_yaml(drivers_yaml(" - CarIdx: 1\n - CarIdx: 2\n", "7")));
    states.emulator.set("PlayerCarIdx", 1);
    SimStandings s = read_standings(states.next(), 1);
    EXPECT_EQ(s.player_car_idx, 7);
    EXPECT_EQ(s.player_entry(), nullptr);
    // Empty standings have no entries to search, and the result is again a null pointer.
    EXPECT_EQ(SimStandings{}.player_entry(), nullptr);

    // The same emulator gets a new text, and the next state carries it. Drivers is a plain word
    // here instead of a list, which gives no drivers rather than a failure.
    ASSERT_TRUE(states.emulator.set_session_yaml("DriverInfo:\n DriverCarIdx: \"7\"\n Drivers: none\n"));
    s = read_standings(states.next(), 1);
    EXPECT_EQ(s.player_car_idx, 0); // not an integer
    EXPECT_TRUE(s.drivers.empty());
}

} // namespace
