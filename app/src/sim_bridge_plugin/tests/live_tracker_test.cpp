// What the page reads, made from states the emulator writes: every mapping
// of the live records, the simulator's sentinels, the steering sign, fuel per
// lap and the last lap that waits for the simulator's new time.

#include "base/json/write.hpp"
#include "emulated_states.hpp"
#include "iracing_emulator/session_yaml.hpp"
#include "kerbwise/sim_bridge_plugin/live_tracker.hpp"

#include <gtest/gtest.h>

namespace {

using namespace kerbwise::sim_bridge_plugin;
using iracing_emulator::SessionDescription;
using sim_bridge::adapters::iracing::shared_memory::IRacingSharedState;
using sim_bridge::adapters::iracing::shared_memory::LapValidity;

// A session of three cars behind the pace car, the player in car 2.
SessionDescription three_cars() {
    // Driver entries are indexed by car, with the pace car at 0, so drivers[1] and drivers[3] are
    // cars 1 and 3. The standings answer leaves the pace car out, which puts the same cars at
    // drivers[0] and drivers[2] there.
    SessionDescription session = SessionDescription::with_field(3, 2);
    session.drivers[1].incidents = 3;
    session.drivers[3].lic_string = "A 4.99";
    session.drivers[3].car_id = 99;
    // Two names, so that SessionNum 1 has to select the second one: the session type must come out
    // as "Race", not as the first entry.
    session.session_names = {"PRACTICE", "RACE"};
    session.subsession_id = 81234567;
    return session;
}

// Runs one tick of the emulator through the same objects each time: a state is taken from it, lap
// validity observes it, and the tracker turns both into a sample. Tracker and validity live as
// long as the fixture, so results that depend on earlier ticks, such as fuel per lap or speed from
// track position, need one Tracked for the whole sequence, and independent cases need a new one
// each.
class Tracked {
  public:
    // Sets a baseline that every test starts from: the player in car 2, on lap 3 of the race, on
    // track under green. Tests then change only the values they are about.
    Tracked() {
        auto& e = states.emulator;
        // A constructor returns no value, so gtest's ASSERT macros cannot be used here. The
        // exception fails the test before it could run on a session that was not written.
        if (auto written = e.set_session_yaml(iracing_emulator::session_yaml(three_cars())); !written)
            throw std::runtime_error(written.error());
        e.set("SessionNum", 1);
        e.set("PlayerCarIdx", 2);
        e.set("SessionFlags", 0x4);
        e.set("Lap", 3);
        e.set("PlayerTrackSurface", 3); // on track
        // Starts at 1 to leave out the pace car. Position equals car index, so row n - 1 of the
        // standings is car n.
        for (std::size_t car = 1; car <= 3; ++car) {
            e.set("CarIdxPosition", car, static_cast<double>(car));
            e.set("CarIdxClassPosition", car, static_cast<double>(car));
            e.set("CarIdxTrackSurface", car, 3);
        }
    }

    // Advances by one state and returns what the tracker makes of it: the data for the answers
    // and, when a lap has just been timed, that lap.
    LiveSample tick() {
        auto state = states.next();
        // Must come before the move below, which leaves the local state unusable.
        validity.observe(state);
        IRacingSharedState shared;
        shared.sim_state = std::move(state);
        // A copy: the fixture's own validity goes on observing the following states.
        shared.lap_validity = validity;
        return tracker.sample(shared);
    }

    // The answers of one tick as JSON, for lookups by pointer.
    nlohmann::json answers() {
        // Each call takes a new tick, so lookups that belong to one moment must share one result.
        // The records go through their JSON text and back, which also tests the field names and
        // how missing values are written.
        LiveData data = tick().data;
        return {{"session", nlohmann::json::parse(base::json::to_json(data.session))},
                {"telemetry", nlohmann::json::parse(base::json::to_json(data.telemetry))},
                {"extended", nlohmann::json::parse(base::json::to_json(data.extended))},
                {"standings", nlohmann::json::parse(base::json::to_json(data.standings))},
                {"extras", nlohmann::json::parse(base::json::to_json(data.extras))}};
    }

    // Changes only the emulator. The tracker sees the value at the next tick() or answers(), and
    // it stays in force until it is set again.
    void set(std::string_view name, double value) { states.emulator.set(name, value); }
    void set(std::string_view name, std::size_t index, double value) {
        states.emulator.set(name, index, value);
    }

    sim_bridge_tests::EmulatedStates states;
    LapValidity validity;
    // Remembers earlier samples, so the order and number of ticks are part of what a test checks.
    LiveTracker tracker;
};

// Checks one tick field by field. The inputs make unit conversions visible: Speed 50 m/s becomes
// 180 km/h, humidity 0.6 becomes 60 percent, LongAccel -19.6133 becomes -2 g, and Clutch 0.75 is
// turned round to 0.25.
TEST(LiveTracker, MapsAStateToThePagesRecords) {
    Tracked sim;
    for (auto [name, value] :
         std::initializer_list<std::pair<std::string_view, double>>{{"Speed", 50.0},
                                                                    {"RPM", 7000.0},
                                                                    {"Gear", -1},
                                                                    {"Throttle", 0.5},
                                                                    {"Brake", 0.25},
                                                                    {"Clutch", 0.75},
                                                                    {"FuelLevel", 31.5},
                                                                    {"LapDistPct", 0.4},
                                                                    {"LapDist", 2772.0},
                                                                    {"LapCurrentLapTime", 40.5},
                                                                    {"LapBestLapTime", 90.5},
                                                                    {"LapLastLapTime", 91.25},
                                                                    {"LapDeltaToSessionBestLap", -0.25},
                                                                    {"SessionTime", 1234.5},
                                                                    {"SessionTimeRemain", 600.0},
                                                                    {"SessionLapsTotal", 25},
                                                                    {"LatAccel", 9.80665},
                                                                    {"LongAccel", -19.6133},
                                                                    {"OnPitRoad", 1},
                                                                    {"PlayerCarInPitStall", 1},
                                                                    {"BrakeABSactive", 1},
                                                                    {"AirTemp", 21.5},
                                                                    {"TrackTempCrew", 33.0},
                                                                    {"RelativeHumidity", 0.6},
                                                                    {"WindVel", 3.5},
                                                                    {"PlayerCarMyIncidentCount", 4},
                                                                    {"WaterTemp", 91.0},
                                                                    {"OilTemp", 101.0},
                                                                    {"LFtempCL", 80.0}})
        sim.set(name, value);
    // Written at the player's index, 2. Seven completed laps do not fit the Lap value of 3, so the
    // row for lapsCompleted fails if the number is worked out from Lap.
    sim.set("CarIdxLapCompleted", 2, 7);
    auto a = sim.answers();
    struct Row {
        std::string pointer;
        nlohmann::json value;
    };
    // The type of the expected value chooses the comparison: a floating-point number is compared
    // with a tolerance, anything else exactly, including whole objects such as the track. Write
    // 180.0 rather than 180 where rounding is to be allowed.
    for (const Row& row : std::initializer_list<Row>{
             {"/session/sessionType", "Race"},
             {"/session/track", {{"name", "Spa-Francorchamps"}, {"length", 6930.0}, {"turns", nullptr}}},
             {"/session/weather/ambientTemp", 21.5},
             {"/session/weather/trackTemp", 33.0},
             {"/session/weather/humidity", 60.0},
             {"/session/weather/windSpeed", 3.5},
             {"/session/timeRemaining", 600.0},
             {"/session/lapsTotal", 25},
             {"/session/lapsCompleted", 7},
             {"/session/flag", "green"},
             {"/session/carCount", 3},
             {"/telemetry/speedKph", 180.0},
             {"/telemetry/rpm", 7000.0},
             {"/telemetry/gear", -1},
             {"/telemetry/throttle", 0.5},
             {"/telemetry/brake", 0.25},
             {"/telemetry/fuelLiters", 31.5},
             {"/telemetry/fuelCapacity", 45.0},
             {"/telemetry/fuelPerLap", nullptr},
             {"/telemetry/lap", 3},
             {"/telemetry/lapTime", 40.5},
             {"/telemetry/lastLapTime", 91.25},
             {"/telemetry/bestLapTime", 90.5},
             {"/telemetry/lapDeltaBest", -0.25},
             {"/telemetry/trackPct", 0.4},
             {"/telemetry/lapDist", 2772.0},
             {"/telemetry/sessionTime", 1234.5},
             {"/telemetry/worldX", 0.0},
             {"/telemetry/latG", 1.0},
             {"/telemetry/lonG", -2.0},
             {"/telemetry/inPits", true},
             {"/telemetry/onPitRoad", true},
             {"/telemetry/absActive", true},
             {"/telemetry/tcActive", false},
             {"/telemetry/lapInvalid", false},
             {"/extended/clutch", 0.25},
             {"/extended/rpmMax", 7500.0},
             {"/extended/trackLength", 6930.0},
             {"/extended/waterTemp", 91.0},
             {"/extended/oilTemp", 101.0},
             {"/extended/tires/lf", {{"left", 80.0}, {"middle", 0.0}, {"right", 0.0}}},
             {"/extended/brakeTemps", nullptr},
             {"/extras", {{"sim", "iracing"}, {"subsessionId", 81234567}}},
             {"/standings/playerIdx", 2},
         }) {
        auto pointer = nlohmann::json::json_pointer(row.pointer);
        // Looking up a missing key through a non-const json inserts a null. Without this check a
        // field that is absent would satisfy the rows that expect nullptr, such as fuelPerLap.
        ASSERT_TRUE(a.contains(pointer)) << row.pointer;
        if (row.value.is_number_float())
            EXPECT_NEAR(a[pointer].get<double>(), row.value.get<double>(), 1e-3) << row.pointer;
        else
            EXPECT_EQ(a[pointer], row.value) << row.pointer;
    }
}

// Each row changes one or two inputs of the baseline and looks at a single field, so the special
// values and the order of precedence among flags are tested one at a time.
TEST(LiveTracker, SentinelsFlagsAndSteering) {
    struct Row {
        std::vector<std::pair<std::string_view, double>> set;
        std::string pointer;
        nlohmann::json value;
    };
    // Steering is the negated angle over its maximum, limited to -1 to 1: 1.0 of 4.0 gives -0.25,
    // and -9.0 of 4.0 would be 2.25 but gives 1.0. A maximum of zero must still give a value in
    // that range. Where several flag bits are set, the more serious one is named: 0x104 still
    // holds the green bit 0x4 yet gives yellow, 0x14 gives red, and 0x4011 gives checkered
    // although the bits for red and full course yellow are set too.
    for (const Row& row : std::initializer_list<Row>{
             {{{"SessionLapsTotal", 32767}}, "/session/lapsTotal", 0},
             {{{"SessionLapsTotal", 40000}}, "/session/lapsTotal", 0},
             {{{"CarIdxLapCompleted", -1}}, "/session/lapsCompleted", 0},
             {{{"LapLastLapTime", -1.0}}, "/telemetry/lastLapTime", nullptr},
             {{{"LapBestLapTime", 0.0}}, "/telemetry/bestLapTime", nullptr},
             // The simulator's wheel angle is positive to the left.
             {{{"SteeringWheelAngle", 1.0}, {"SteeringWheelAngleMax", 4.0}}, "/telemetry/steering", -0.25},
             {{{"SteeringWheelAngle", -2.0}, {"SteeringWheelAngleMax", 4.0}}, "/telemetry/steering", 0.5},
             {{{"SteeringWheelAngle", -9.0}, {"SteeringWheelAngleMax", 4.0}}, "/telemetry/steering", 1.0},
             {{{"SteeringWheelAngle", 7.85}, {"SteeringWheelAngleMax", 0.0}}, "/telemetry/steering", -1.0},
             {{{"SessionFlags", 0x0}}, "/session/flag", ""},
             {{{"SessionFlags", 0x8}}, "/session/flag", "yellow"},
             {{{"SessionFlags", 0x104}}, "/session/flag", "yellow"},
             {{{"SessionFlags", 0x4004}}, "/session/flag", "fullCourseYellow"},
             {{{"SessionFlags", 0x8000 | 0x200}}, "/session/flag", "fullCourseYellow"},
             {{{"SessionFlags", 0x4011}}, "/session/flag", "checkered"},
             {{{"SessionFlags", 0x14}}, "/session/flag", "red"},
             {{{"SessionFlags", 0x2}}, "/session/flag", "white"},
             {{{"SessionFlags", 0x20}}, "/session/flag", "blue"},
         }) {
        // A new fixture per row, so no value or tracker memory from one row reaches the next.
        Tracked sim;
        for (auto [name, value] : row.set)
            sim.set(name, value);
        auto value = sim.answers()[nlohmann::json::json_pointer(row.pointer)];
        if (row.value.is_number_float())
            EXPECT_NEAR(value.get<double>(), row.value.get<double>(), 1e-6)
                << row.pointer << " " << row.set[0].first;
        else
            EXPECT_EQ(value, row.value) << row.pointer << " " << row.set[0].first << "=" << row.set[0].second;
    }
}

// Needs two ticks: gaps follow from a single state, but another car's speed comes from how far it
// moved between two.
TEST(LiveTracker, StandingsWithIntervalsDriversAndLicences) {
    Tracked sim;
    struct Car {
        std::size_t idx;
        double laps, est, best, pct;
    };
    // Cars 1 and 2 are on the same lap, so their gap is the difference of the estimated times,
    // 40.0 - 38.5 = 1.5. Car 3 has a higher estimated time but one lap less, so it tests that laps
    // count before the position within the lap.
    for (const Car& car :
         {Car{1, 5, 40.0, 90.0, 0.45}, Car{2, 5, 38.5, 91.0, 0.43}, Car{3, 4, 80.0, -1.0, 0.9}}) {
        sim.states.emulator.set("CarIdxLapCompleted", car.idx, car.laps);
        sim.states.emulator.set("CarIdxEstTime", car.idx, car.est);
        sim.states.emulator.set("CarIdxBestLapTime", car.idx, car.best);
        sim.states.emulator.set("CarIdxLapDistPct", car.idx, car.pct);
    }
    // Differs from any count in the session description, so the answer shows which source was used
    // for the player.
    sim.set("PlayerCarMyIncidentCount", 6);
    sim.set("Speed", 50.0);
    sim.set("SessionTime", 100.0);
    // Gives the tracker its first positions and time. Without it the next tick has nothing to
    // measure car 1's movement against.
    sim.tick();
    // Car 1 covers 1% of 6930 m in 0.5 s: 138.6 m/s.
    sim.states.emulator.set("CarIdxLapDistPct", 1, 0.46);
    sim.set("SessionTime", 100.5);
    // This is the second tick, half a second of session time after the first.
    auto standings = sim.answers()["standings"];

    auto rows = standings["standings"];
    ASSERT_EQ(rows.size(), 3u);
    // The row is compared as a whole, so an added or lost field fails as well. Speed is filled in
    // from the row itself because it needs a tolerance; it is checked separately below. The leader
    // has nobody ahead, hence a null gapAhead beside a gapToLeader of 0.
    EXPECT_EQ(rows[0], (nlohmann::json{{"carIdx", 1},
                                       {"position", 1},
                                       {"positionInClass", 1},
                                       {"lap", 0},
                                       {"lapsCompleted", 5},
                                       {"lastLapTime", nullptr},
                                       {"bestLapTime", 90.0},
                                       {"gapToLeader", 0.0},
                                       {"gapAhead", nullptr},
                                       {"gapBehind", 1.5},
                                       {"inPits", false},
                                       {"trackPct", 0.46},
                                       {"speed", rows[0]["speed"]}}));
    // 138.6 m/s times 3.6 is 498.96 km/h. The small difference between two positions magnifies
    // rounding, hence the wider tolerance.
    EXPECT_NEAR(rows[0]["speed"].get<double>(), 498.96, 0.1);
    // Car 2 stays at 0.43 of the lap in both ticks, so a speed taken from its movement would be 0.
    // Only the Speed value of 50 m/s gives 180.
    EXPECT_NEAR(rows[1]["speed"].get<double>(), 180.0, 0.01); // the player's own speed
    EXPECT_EQ(rows[1]["gapToLeader"], 1.5);
    EXPECT_EQ(rows[1]["gapAhead"], 1.5);
    // The difference of the two gaps to the leader: 50.0 - 1.5.
    EXPECT_EQ(rows[1]["gapBehind"], 48.5);
    // One lap of 90 s plus car 1's 40 s, less the 80 s car 3 has already covered: 90 + 40 - 80 =
    // 50.
    EXPECT_EQ(rows[2]["gapToLeader"], 50.0); // a lap down, 40 s of the lap further back
    EXPECT_EQ(rows[2]["gapAhead"], 48.5);
    EXPECT_EQ(rows[2]["gapBehind"], nullptr);

    auto drivers = standings["drivers"];
    ASSERT_EQ(drivers.size(), 3u); // no pace car
    // For a car other than the player's the incidents are those of the session description, 3 for
    // car 1.
    EXPECT_EQ(drivers[0]["license"], (nlohmann::json{{"incidents", 3},
                                                     {"incidentsMax", 17},
                                                     {"skillRating", 1237},
                                                     {"safetyRating", 3.2},
                                                     {"level", "B"}}));
    EXPECT_EQ(drivers[1]["isPlayer"], true);
    EXPECT_EQ(drivers[1]["license"]["incidents"], 6); // the player's live count
    EXPECT_EQ(drivers[2]["car"], (nlohmann::json{{"id", 99},
                                                 {"name", "Mazda MX-5 Cup"},
                                                 {"class", "MX5 Cup"},
                                                 {"number", "9"},
                                                 {"isPaceCar", false}}));
    // The level is the letter in front of the rating in "A 4.99".
    EXPECT_EQ(drivers[2]["license"]["level"], "A");
    EXPECT_EQ(drivers[2]["id"], "3");
    EXPECT_EQ(drivers[2]["team"], drivers[2]["name"]);
}

// A lap counts only if it was seen from its start to its end and never touched pit road; the
// answer is the mean of the laps that count. The steps share one tracker, so their order matters.
TEST(LiveTracker, FuelPerLapFromWholeLapsWithoutPitRoad) {
    Tracked sim;
    struct Step {
        int lap;
        double fuel;
        bool pit_road;
        nlohmann::json fuel_per_lap;
    };
    // Lap 3 used 1.5 from where it was joined and is not counted. Lap 4 gives 38.5 - 36.0 = 2.5.
    // Lap 5 is left out for its pit road visit; its 2.0 would have pulled the mean to 2.25. Lap 6
    // gives 34.0 - 31.0 = 3.0, and the mean of 2.5 and 3.0 is 2.75.
    for (const Step& step : std::initializer_list<Step>{
             {3, 40.0, false, nullptr}, // joined in the middle of lap 3
             {4, 38.5, false, nullptr},
             {5, 36.0, false, 2.5},
             {5, 35.0, true, 2.5}, // lap 5 visits pit road
             {6, 34.0, false, 2.5},
             {7, 31.0, false, 2.75},
         }) {
        sim.set("Lap", step.lap);
        sim.set("FuelLevel", step.fuel);
        // Set at every step, because the 1 from the visit would otherwise stay and spoil lap 6
        // too.
        sim.set("OnPitRoad", step.pit_road);
        auto fuel = sim.answers()["telemetry"]["fuelPerLap"];
        if (step.fuel_per_lap.is_null())
            EXPECT_TRUE(fuel.is_null()) << step.lap;
        else
            EXPECT_NEAR(fuel.get<double>(), step.fuel_per_lap.get<double>(), 1e-5) << step.lap;
    }
}

// The lap counter moves on before the new lap time is there. Reporting at the crossing would give
// lap 3 the time of the lap before it, 92.5.
TEST(LiveTracker, TheLastLapWaitsForTheSimulatorsNewTime) {
    Tracked sim;
    sim.set("LapLastLapTime", 92.5);
    sim.set("LapDistPct", 0.99);
    sim.set("SessionTime", 300.0);
    // The first tick already holds a last lap time, but no lap was seen to end, so nothing is
    // announced.
    EXPECT_FALSE(sim.tick().lap);
    sim.set("Lap", 4);
    sim.set("LapDistPct", 0.01);
    sim.set("SessionTime", 300.2);
    auto crossed = sim.tick();
    EXPECT_FALSE(crossed.lap);
    // In the ticks between crossing and timing the field is empty rather than showing the outdated
    // 92.5.
    EXPECT_FALSE(crossed.data.telemetry.last_lap_time);
    sim.set("LapLastLapTime", 91.713);
    sim.set("SessionTime", 300.4);
    auto timed = sim.tick();
    ASSERT_TRUE(timed.lap);
    // The number is that of the lap just finished, while Lap already reads 4.
    EXPECT_EQ(timed.lap->lap_number, 3);
    // Compared as JSON text, since the announcement and the telemetry must carry the very same
    // number and not merely close ones.
    EXPECT_EQ(base::json::to_json(timed.lap->lap_time),
              base::json::to_json(timed.data.telemetry.last_lap_time));
    // Fixes the exact text: the time has no extra digits from rounding, and sectors is an empty
    // list, not null, when there are no sector times.
    EXPECT_EQ(base::json::to_json(*timed.lap), R"({"lapNumber":3,"lapTime":91.713,"sectors":[]})");
    EXPECT_FALSE(sim.tick().lap); // once
}

} // namespace
