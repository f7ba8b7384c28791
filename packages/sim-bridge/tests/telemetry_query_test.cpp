/*
 * Checks how read_telemetry turns one state of the emulated simulator into a SimTelemetry. Most
 * fields come from a variable of their own, some after a unit conversion, while redline, fuel
 * capacity and incident limit come from the session text. Each test sets text and variables on the
 * emulator first and then takes the state with next(), which is passed on with a timestamp. Tables
 * of cases cover missing variables, variables of another type, player indexes without a driver,
 * and the forms in which an incident limit may be written.
 */
#include "emulated_states.hpp"
#include "iracing_emulator/session_yaml.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/telemetry_query.hpp"

#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace sim_bridge_tests;
using iracing_emulator::VarType;
using sim_bridge::SimTelemetry;
using sim_bridge::adapters::iracing::shared_memory::read_telemetry;

// The redline and fuel values stand only in the driver entries, not directly under DriverInfo, so
// reading them depends on the player's index. Each entry has a different redline, which shows
// which one was used, and the last is quoted and has no fuel capacity.
constexpr std::string_view three_drivers = R"(---
WeekendInfo:
 WeekendOptions:
  IncidentLimit: 17
DriverInfo:
 Drivers:
 - CarIdx: 0
   DriverCarRedLine: 7000.000
   DriverCarFuelMaxLtr: 40
 - CarIdx: 1
   DriverCarRedLine: 8200.500
   DriverCarFuelMaxLtr: 52.500
 - CarIdx: 2
   DriverCarRedLine: "9000"
...
)";

// Most inputs are sums of powers of two and survive the trip through a float unchanged, so they
// are compared exactly. Fields that are converted get a float comparison instead.
TEST(TelemetryQuery, ReadsEachFieldFromItsVariable) {
    EmulatedStates states;
    auto& e = states.emulator;
    ASSERT_TRUE(e.set_session_yaml(three_drivers));
    // Values are listed as doubles whatever the variable's own type. LatAccel is written as 1.25
    // times standard gravity so that the result in g is a plain 1.25.
    const std::vector<std::pair<std::string_view, double>> values = {
        {"SessionTime", 1234.5},
        {"Speed", 50.0},
        {"RPM", 6500.0},
        {"Gear", 3.0},
        {"Throttle", 0.75},
        {"Brake", 0.25},
        {"Clutch", 1.0},
        {"SteeringWheelAngle", -0.5},
        {"FuelLevel", 20.5},
        {"Lap", 7.0},
        {"LapDistPct", 0.625},
        {"LapCurrentLapTime", 45.5},
        {"LapBestLapTime", 92.25},
        {"LapLastLapTime", 93.5},
        {"CarLeftRight", 2.0},
        {"YawNorth", 1.5},
        {"PlayerCarMyIncidentCount", 4.0},
        {"OnPitRoad", 1.0},
        {"PlayerCarInPitStall", 1.0},
        {"LatAccel", 9.80665 * 1.25},
        {"PlayerCarIdx", 1.0},
        {"SessionFlags", 0x8},
        {"LapDeltaToSessionBestLap", -0.5},
        {"LapDeltaToSessionOptimalLap", 0.75},
        {"YawRate", -0.5},
        {"VelocityX", 49.5},
        {"VelocityY", -2.25},
    };
    for (auto [name, value] : values)
        e.set(name, value);
    SimTelemetry t = read_telemetry(states.next(), 1'781'553'472'000);

    // The timestamp is the caller's argument handed through, independent of SessionTime.
    EXPECT_EQ(t.timestamp_ms, 1'781'553'472'000u);
    EXPECT_EQ(t.session_time, 1234.5);
    EXPECT_EQ(t.speed_ms, 50.0f);
    // 50 m/s times 3.6 is 180 km/h.
    EXPECT_FLOAT_EQ(t.speed_kmh, 180.0f);
    EXPECT_EQ(t.rpm, 6500.0f);
    // PlayerCarIdx is 1, so both this and the fuel capacity come from the second driver entry.
    EXPECT_EQ(t.redline_rpm, 8200.5f);
    EXPECT_EQ(t.fuel_capacity, 52.5f);
    EXPECT_EQ(t.gear, 3);
    EXPECT_EQ(t.throttle, 0.75f);
    EXPECT_EQ(t.brake, 0.25f);
    EXPECT_EQ(t.clutch, 1.0f);
    EXPECT_EQ(t.steering, -0.5f);
    EXPECT_EQ(t.fuel_level, 20.5f);
    EXPECT_EQ(t.lap, 7);
    EXPECT_EQ(t.lap_dist_pct, 0.625f);
    EXPECT_EQ(t.current_lap_time, 45.5);
    EXPECT_EQ(t.best_lap_time, 92.25);
    EXPECT_EQ(t.last_lap_time, 93.5);
    EXPECT_EQ(t.delta_to_session_best, -0.5f);
    EXPECT_EQ(t.delta_to_session_optimal, 0.75f);
    EXPECT_EQ(t.car_left_right, 2);
    EXPECT_EQ(t.yaw_north, 1.5f);
    EXPECT_EQ(t.incident_count, 4);
    EXPECT_EQ(t.incident_limit, 17);
    EXPECT_TRUE(t.on_pit_road);
    EXPECT_TRUE(t.in_pits);
    EXPECT_FLOAT_EQ(t.lat_g, 1.25f);
    EXPECT_EQ(t.yaw_rate, -0.5f);
    EXPECT_EQ(t.velocity_x, 49.5f);
    EXPECT_EQ(t.velocity_y, -2.25f);
    // Only the 0x8 bit is set, so yellow is the flag chosen.
    EXPECT_TRUE(t.yellow);
    EXPECT_FALSE(t.lap_invalid);
}

// The simulator writes the player's car's redline and fuel capacity once,
// directly under DriverInfo; the player's driver entry, found by its car
// index, is the fallback.
TEST(TelemetryQuery, RedlineAndFuelCapacityOfThePlayersCar) {
    struct Case {
        std::string name;
        std::string text;
        std::int32_t player;
        float redline;
        float fuel_capacity;
    };
    // Builds a full session text with the given values. The 5 passed here is the player index that
    // the cases using it also give.
    auto shaped_as_the_simulators = [](float redline, float fuel) {
        auto session = iracing_emulator::SessionDescription::with_field(24, 5);
        session.redline_rpm = redline;
        session.fuel_capacity_l = fuel;
        return iracing_emulator::session_yaml(session);
    };
    // A spectator at car 63 of a short list.
    const std::string spectator =
        "---\nDriverInfo:\n DriverCarIdx: 63\n Drivers:\n"
        " - CarIdx: 0\n   DriverCarRedLine: 5000.000\n"
        " - CarIdx: 63\n   DriverCarRedLine: 7250.000\n   DriverCarFuelMaxLtr: 77.000\n"
        "\n...\n";
    // The entry's values of 1 would show up in the result if the entry were read before DriverInfo
    // itself.
    const std::string both =
        "---\nDriverInfo:\n DriverCarRedLine: 7200.000\n DriverCarFuelMaxLtr: 105.000\n"
        " Drivers:\n - CarIdx: 0\n   DriverCarRedLine: 1.000\n   DriverCarFuelMaxLtr: 1.000\n";
    // In the spectator case car 63 is the second entry of the list, so using the index as a place
    // would find nothing; the entries have to be searched by their CarIdx.
    const std::vector<Case> cases = {
        {"a high-revving car", shaped_as_the_simulators(13000.0f, 146.667f), 5, 13000.0f, 146.667f},
        {"a touring car", shaped_as_the_simulators(7200.0f, 105.0f), 5, 7200.0f, 105.0f},
        {"the player's entry by its car index", spectator, 63, 7250.0f, 77.0f},
        {"DriverInfo's own values first", both, 0, 7200.0f, 105.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EmulatedStates states;
        ASSERT_TRUE(states.emulator.set_session_yaml(c.text));
        // The index is set to match the text of each case, since the variable is what selects the
        // fallback entry.
        states.emulator.set("PlayerCarIdx", c.player);
        SimTelemetry t = read_telemetry(states.next(), 1);
        EXPECT_FLOAT_EQ(t.redline_rpm, c.redline);
        EXPECT_FLOAT_EQ(t.fuel_capacity, c.fuel_capacity);
    }
}

TEST(TelemetryQuery, FallbacksAndEdgeCases) {
    // A case names the variables the emulator offers, prepares it, and checks the result. The
    // variables are separate from the setup because they must be known before the emulator exists.
    struct Case {
        std::string name;
        std::vector<VarSpec> variables;
        std::function<void(IRacingEmulator&)> setup;
        std::function<void(const SimTelemetry&)> check;
    };
    auto standard = iracing_emulator::standard_variables();
    // Returns a setup that writes the limit exactly as given, quotes included. A signed decimal
    // number is accepted even when quoted, so "25" gives 25 and +17 gives 17. Words, 0x11 and
    // 99999999999, which does not fit in 32 bits, give 0. A failed ASSERT in the returned lambda
    // leaves only that lambda, not the whole test.
    auto limit = [](std::string written) {
        return [written](IRacingEmulator& e) {
            ASSERT_TRUE(
                e.set_session_yaml("WeekendInfo:\n WeekendOptions:\n  IncidentLimit: " + written + "\n"));
        };
    };
    // The yellow field follows the one flag chosen from the bits, not the 0x8 bit by itself: 0x9
    // and 0x108 both contain that bit, yet checkered and yellow waving come first and yellow stays
    // false.
    auto flags = [](std::int32_t bits) {
        return [bits](IRacingEmulator& e) { e.set("SessionFlags", bits); };
    };
    // The gear is cut to a signed 8-bit number: 0x104 is 260, whose low byte is 4, while -1
    // remains -1 for reverse.
    const std::vector<Case> cases = {
        {"speed in km/h and mph", standard, [](auto& e) { e.set("Speed", 10.0); },
         [](const SimTelemetry& t) {
             EXPECT_FLOAT_EQ(t.speed_kmh, 36.0f);
             // 10 m/s is about 22.37 mph, rounded to two decimals, so the factor used has to be
             // 2.237.
             EXPECT_FLOAT_EQ(t.speed_mph, 22.37f);
         }},
        {"reverse gear", standard, [](auto& e) { e.set("Gear", -1); },
         [](const auto& t) { EXPECT_EQ(t.gear, -1); }},
        {"gear keeps its low 8 bits", standard, [](auto& e) { e.set("Gear", 0x104); },
         [](const auto& t) { EXPECT_EQ(t.gear, 4); }},
        {"deltas from their _DD companions",
         variables_without({"LapDeltaToSessionBestLap", "LapDeltaToSessionOptimalLap"},
                           {{"LapDeltaToSessionBestLap_DD", VarType::Double, 2},
                            {"LapDeltaToSessionOptimalLap_DD", VarType::Double, 1}}),
         [](auto& e) {
             // The companion is an array of two values here. The first is the one read, and the
             // 9.0 in the second place would reveal a wrong choice.
             e.set("LapDeltaToSessionBestLap_DD", 0, -1.25);
             e.set("LapDeltaToSessionBestLap_DD", 1, 9.0);
             e.set("LapDeltaToSessionOptimalLap_DD", 0.5);
         },
         [](const auto& t) {
             // The companions are doubles and the fields are floats; both values are exact in a
             // float, so equality holds.
             EXPECT_EQ(t.delta_to_session_best, -1.25f);
             EXPECT_EQ(t.delta_to_session_optimal, 0.5f);
         }},
        {"no deltas at all",
         variables_without({"LapDeltaToSessionBestLap", "LapDeltaToSessionOptimalLap", "CarLeftRight",
                            "YawNorth", "LapBestLapTime", "LapLastLapTime"}),
         [](auto&) {},
         [](const auto& t) {
             // Missing variables leave these fields empty, so a caller can tell an absent delta
             // from one of exactly 0.
             EXPECT_FALSE(t.delta_to_session_best);
             EXPECT_FALSE(t.delta_to_session_optimal);
             EXPECT_FALSE(t.car_left_right);
             EXPECT_FALSE(t.yaw_north);
             EXPECT_FALSE(t.best_lap_time);
             EXPECT_FALSE(t.last_lap_time);
         }},
        {"player index outside the driver list", standard,
         [](auto& e) {
             // The list ends at car 2, so index 5 matches no entry. Redline and fuel capacity
             // become 0, but the other fields are still read, which the speed and the incident
             // limit confirm.
             ASSERT_TRUE(e.set_session_yaml(three_drivers));
             e.set("PlayerCarIdx", 5);
             e.set("Speed", 3.0);
         },
         [](const auto& t) {
             EXPECT_EQ(t.redline_rpm, 0.0f);
             EXPECT_EQ(t.fuel_capacity, 0.0f);
             EXPECT_EQ(t.speed_ms, 3.0f);
             EXPECT_EQ(t.incident_limit, 17);
         }},
        {"negative player index", standard,
         [](auto& e) {
             ASSERT_TRUE(e.set_session_yaml(three_drivers));
             // A negative index must not be used to reach into the list; it gives 0 like any index
             // without a driver.
             e.set("PlayerCarIdx", -1);
         },
         [](const auto& t) { EXPECT_EQ(t.redline_rpm, 0.0f); }},
        {"player index missing counts as 0", variables_without({"PlayerCarIdx"}),
         [](auto& e) { ASSERT_TRUE(e.set_session_yaml(three_drivers)); },
         [](const auto& t) { EXPECT_EQ(t.redline_rpm, 7000.0f); }},
        {"a quoted redline is no number", standard,
         [](auto& e) {
             ASSERT_TRUE(e.set_session_yaml(three_drivers));
             // Car 2 has its redline as the quoted text "9000". Unlike the incident limit, a
             // quoted redline is not converted and gives 0.
             e.set("PlayerCarIdx", 2);
         },
         [](const auto& t) { EXPECT_EQ(t.redline_rpm, 0.0f); }},
        {"incident limit 17", standard, limit("17"), [](const auto& t) { EXPECT_EQ(t.incident_limit, 17); }},
        {"incident limit +17", standard, limit("+17"),
         [](const auto& t) { EXPECT_EQ(t.incident_limit, 17); }},
        {"incident limit -2", standard, limit("-2"), [](const auto& t) { EXPECT_EQ(t.incident_limit, -2); }},
        {"incident limit quoted", standard, limit("\"25\""),
         [](const auto& t) { EXPECT_EQ(t.incident_limit, 25); }},
        {"incident limit x", standard, limit("x"), [](const auto& t) { EXPECT_EQ(t.incident_limit, 0); }},
        {"incident limit unlimited", standard, limit("unlimited"),
         [](const auto& t) { EXPECT_EQ(t.incident_limit, 0); }},
        {"incident limit beyond 32 bits", standard, limit("99999999999"),
         [](const auto& t) { EXPECT_EQ(t.incident_limit, 0); }},
        {"incident limit 0x11", standard, limit("0x11"),
         [](const auto& t) { EXPECT_EQ(t.incident_limit, 0); }},
        {"yellow", standard, flags(0x8), [](const auto& t) { EXPECT_TRUE(t.yellow); }},
        {"checkered before yellow", standard, flags(0x9), [](const auto& t) { EXPECT_FALSE(t.yellow); }},
        {"yellow waving before yellow", standard, flags(0x108),
         [](const auto& t) { EXPECT_FALSE(t.yellow); }},
        {"green", standard, flags(0x4), [](const auto& t) { EXPECT_FALSE(t.yellow); }},
        {"flags as a plain integer variable",
         variables_without({"SessionFlags"}, {{"SessionFlags", VarType::Int}}), flags(0x8),
         [](const auto& t) { EXPECT_TRUE(t.yellow); }},
        {"a variable of another type counts as missing",
         variables_without({"Speed", "SessionTime"},
                           {{"Speed", VarType::Int}, {"SessionTime", VarType::Float}}),
         [](auto& e) {
             // Speed is declared as an integer here, and its 40 is ignored instead of converted.
             // SessionTime is declared as a float where a double is usual, and that one pairing is
             // accepted.
             e.set("Speed", 40);
             e.set("SessionTime", 12.5);
         },
         [](const auto& t) {
             EXPECT_EQ(t.speed_ms, 0.0f);
             EXPECT_EQ(t.session_time, 12.5); // a float is widened
         }},
    };
    // Each case builds its own emulator, so no variable or text carries over from the one before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EmulatorOptions options;
        options.variables = c.variables;
        EmulatedStates states(options);
        // The setup runs before next(), because the state handed to the reader is taken there.
        c.setup(states.emulator);
        c.check(read_telemetry(states.next(), 1));
    }
}

} // namespace
