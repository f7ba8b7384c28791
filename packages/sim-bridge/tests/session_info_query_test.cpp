/*
 * Checks how the session text and the telemetry variables of an emulated simulator become one
 * SimSessionInfo. Two tests feed session_kind_from_name and flag_state_from_session_flags straight
 * from tables; the others prepare an emulator, take a state from it with next() and hand that to
 * read_session_info. Text and variables are set before next() is called, because the state taken
 * there is what the reader sees. The expected values cover unit conversion, the choice of session
 * by SessionNum, and the results for data that is absent or malformed.
 */
#include "emulated_states.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/session_info_query.hpp"

#include <gtest/gtest.h>
#include <numbers>

namespace {

using namespace sim_bridge_tests;
using namespace sim_bridge::adapters::iracing::shared_memory;
using sim_bridge::FlagState;
using sim_bridge::SessionKind;
using sim_bridge::SimSessionInfo;

// Letter case does not matter, and a name with several keywords takes the kind whose keyword is
// looked for first, not the one written first. Lone Qualify gives Qualify although Lone is a kind
// of its own, so the lone keyword has to be tried after the qualify one. A name without a keyword,
// the empty one included, gives Other.
TEST(SessionInfoQuery, SessionKindIsTheFirstKeywordFound) {
    const std::vector<std::pair<std::string, SessionKind>> cases = {
        {"RACE", SessionKind::Race},
        {"Heat Race", SessionKind::Race},
        {"Lone Qualify", SessionKind::Qualify},
        {"QUALIFY", SessionKind::Qualify},
        {"Qual", SessionKind::Qualify},
        {"Open Practice", SessionKind::Practice},
        {"Open", SessionKind::Practice},
        {"Warmup", SessionKind::Warmup},
        {"WARM UP", SessionKind::Warmup},
        {"Time Trial", SessionKind::TimeTrial},
        {"TIMETRIAL", SessionKind::TimeTrial},
        {"Lone", SessionKind::Lone},
        {"Offline Testing", SessionKind::Testing},
        {"Testing", SessionKind::Testing},
        {"Grid", SessionKind::Other},
        {"", SessionKind::Other},
    };
    for (const auto& [name, kind] : cases)
        EXPECT_EQ(session_kind_from_name(name), kind) << name;
}

// Several bits can be set at once, and the pairs fix which one wins: 0x9 is 0x1 with 0x8 and gives
// Checkered, 0x108 is 0x100 with 0x8 and gives YellowWaving, 0xC is 0x8 with 0x4 and gives Yellow,
// 0x600 is 0x200 with 0x400 and gives OneLapToGreen. Bits outside the known set, such as the whole
// upper half, leave NoFlag.
TEST(SessionInfoQuery, FlagIsTheFirstSetBitInItsOrder) {
    const std::vector<std::pair<std::uint32_t, FlagState>> cases = {
        {0x0, FlagState::NoFlag},    {0x1, FlagState::Checkered},       {0x9, FlagState::Checkered},
        {0x18, FlagState::Red},      {0x108, FlagState::YellowWaving},  {0x8, FlagState::Yellow},
        {0xC, FlagState::Yellow},    {0x4, FlagState::Green},           {0x6, FlagState::Green},
        {0x2, FlagState::White},     {0x22, FlagState::White},          {0x20, FlagState::Blue},
        {0x800, FlagState::TenToGo}, {0x600, FlagState::OneLapToGreen}, {0x400, FlagState::GreenHeld},
        {0x4000, FlagState::NoFlag}, {0xFFFF0000, FlagState::NoFlag},
    };
    for (auto [bits, flag] : cases)
        EXPECT_EQ(flag_state_from_session_flags(bits), flag) << std::hex << bits;
}

TEST(SessionInfoQuery, ReadsTrackSessionAndWeather) {
    EmulatedStates states;
    auto& e = states.emulator;
    ASSERT_TRUE(e.set_session_yaml(R"(---
WeekendInfo:
 TrackDisplayName: Spa
 TrackConfigName: Grand Prix
 TrackID: 250
 TrackCity: Stavelot
 TrackCountry: Belgium
 TrackLength: 5.51 km
 WeekendOptions:
  IncidentLimit: unlimited
SessionInfo:
 Sessions:
 - SessionNum: 0
   SessionName: PRACTICE
 - SessionNum: 1
   SessionName: Heat Race
...
)"));
    // SessionNum 1 selects Heat Race, not PRACTICE, so a reader that took the first session would
    // fail on the kind below.
    const std::vector<std::pair<std::string_view, double>> values = {
        {"SessionNum", 1},
        {"SessionFlags", 0x9},
        {"SessionTimeRemain", 600.5},
        {"SessionLapsTotal", 20},
        {"SessionLapsRemainEx", 12},
        {"AirDensity", 1.2},
        {"AirTemp", 18.5},
        {"TrackTempCrew", 27.0},
        {"WindVel", 3.5},
        {"WindDir", std::numbers::pi},
        {"RelativeHumidity", 0.45},
        {"AirPressure", 1013.25},
        {"FogLevel", 0.1},
        {"Precipitation", 0.2},
        {"TrackWetness", 1},
    };
    for (auto [name, value] : values)
        e.set(name, value);
    SimSessionInfo info = read_session_info(states.next());

    EXPECT_EQ(info.track_name, "Spa");
    EXPECT_EQ(info.track_full_name, "Spa - Grand Prix");
    EXPECT_EQ(info.track_id, "250");
    EXPECT_EQ(info.track_config, "Grand Prix");
    EXPECT_EQ(info.track_city, "Stavelot");
    EXPECT_EQ(info.track_country, "Belgium");
    // The text gives 5.51 km and the result is in metres, hence the factor of 1000.
    EXPECT_FLOAT_EQ(info.track_length_m, 5510.0f);
    EXPECT_EQ(info.session_time_remaining, 600.5);
    EXPECT_EQ(info.laps_total, 20);
    EXPECT_EQ(info.laps_remaining, 12);
    // A limit that is a word, here unlimited, is reported as 0.
    EXPECT_EQ(info.incident_limit, 0);
    EXPECT_EQ(info.session_kind, SessionKind::Race);
    EXPECT_EQ(info.flag, FlagState::Checkered);
    EXPECT_EQ(info.air_density, 1.2f);
    EXPECT_EQ(info.air_temp, 18.5f);
    EXPECT_EQ(info.track_temp, 27.0f);
    EXPECT_EQ(info.wind_speed, 3.5f);
    // WindDir is in radians, so pi becomes 180 degrees; the tolerance absorbs the rounding of pi
    // to a float.
    EXPECT_NEAR(info.wind_dir_deg, 180.0f, 1e-3);
    EXPECT_FLOAT_EQ(info.humidity_pct, 45.0f);
    // The pressure is divided by 100 on the way: 1013.25 becomes 10.1325.
    EXPECT_FLOAT_EQ(info.air_pressure, 10.1325f);
    EXPECT_FLOAT_EQ(info.fog_level, 0.1f);
    EXPECT_FLOAT_EQ(info.precipitation, 0.2f);
    // A wetness of 1 comes out as one third, and is already enough for wet to be true.
    EXPECT_NEAR(info.track_wetness, 0.3333f, 1e-4);
    EXPECT_TRUE(info.wet);
    EXPECT_TRUE(info.has_data);
}

TEST(SessionInfoQuery, FallbacksAndEdgeCases) {
    struct Case {
        std::string name;
        std::string weekend; // lines under WeekendInfo
        std::int32_t session_num;
        std::function<void(const SimSessionInfo&)> check;
    };
    // The returned check captures metres by value, since it is called long after this lambda has
    // returned.
    auto length = [](float metres) {
        return [metres](const SimSessionInfo& i) { EXPECT_FLOAT_EQ(i.track_length_m, metres); };
    };
    // A length is read as text: leading blanks, the no-break space included, are passed over and
    // the number is multiplied by 1000 whatever the unit, so 3.2 mi gives 3200. An unquoted 7.0 is
    // a YAML number rather than text and gives 0, just as a missing length does.
    const std::vector<Case> cases = {
        {"two blanks before the length", " TrackLength: \"  7 km\"\n", 0, length(7000)},
        {"a no-break space before the length",
         " TrackLength: \"\xC2\xA0"
         "7 km\"\n",
         0, length(7000)},
        {"a length in miles is taken as kilometres", " TrackLength: 3.2 mi\n", 0, length(3200)},
        {"a length that is only its unit", " TrackLength: km\n", 0, length(0)},
        {"a length written as a number", " TrackLength: 7.0\n", 0, length(0)},
        {"no length", " TrackDisplayName: Spa\n", 0, length(0)},
        {"an empty configuration", " TrackDisplayName: Spa\n TrackConfigName: \"\"\n", 0,
         [](const auto& i) {
             EXPECT_EQ(i.track_full_name, "Spa");
             // A quoted empty value is present and stays an empty string, unlike the key left
             // blank in the next case, which is a YAML null and gives no value.
             EXPECT_EQ(i.track_config, "");
         }},
        {"a configuration left blank is none", " TrackDisplayName: Spa\n TrackConfigName:\n", 0,
         [](const auto& i) {
             EXPECT_EQ(i.track_full_name, "Spa");
             EXPECT_FALSE(i.track_config);
         }},
        {"a track id given as text", " TrackID: \"250\"\n", 0,
         [](const auto& i) { EXPECT_FALSE(i.track_id); }},
        {"a negative track id", " TrackID: -4\n", 0, [](const auto& i) { EXPECT_EQ(i.track_id, "-4"); }},
        {"a session number past the list", " TrackID: 1\n", 2,
         [](const auto& i) { EXPECT_EQ(i.session_kind, SessionKind::Other); }},
        {"a negative session number", " TrackID: 1\n", -1,
         [](const auto& i) { EXPECT_EQ(i.session_kind, SessionKind::Other); }},
        {"the session at its number", " TrackID: 1\n", 1,
         [](const auto& i) { EXPECT_EQ(i.session_kind, SessionKind::Qualify); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EmulatedStates states;
        // The two sessions carry no SessionNum of their own, so the variable works as a place in
        // the list: 0 is Offline Testing, 1 is Lone Qualify, while 2 and -1 fall outside and give
        // Other.
        ASSERT_TRUE(
            states.emulator.set_session_yaml("WeekendInfo:\n" + c.weekend +
                                             "SessionInfo:\n Sessions:\n - SessionName: Offline Testing\n"
                                             " - SessionName: Lone Qualify\n"));
        states.emulator.set("SessionNum", c.session_num);
        c.check(read_session_info(states.next()));
    }
}

TEST(SessionInfoQuery, WeatherDefaultsWhenTheStateLacksItsVariables) {
    EmulatorOptions options;
    // The variables are left out of the emulator's set altogether, which is different from being
    // present with the value 0.
    options.variables = variables_without(
        {"AirDensity", "AirTemp", "TrackTempCrew", "WindVel", "WindDir", "RelativeHumidity", "AirPressure",
         "FogLevel", "Precipitation", "TrackWetness", "SessionTimeRemain", "SessionLapsTotal", "SessionNum"});
    EmulatedStates states(options);
    SimSessionInfo info = read_session_info(states.next());
    // Absent variables fall into two groups: some fields stay empty, while temperatures, humidity,
    // pressure and wetness take fixed defaults. The pressure default of 10.13 is on the same scale
    // as a converted reading.
    EXPECT_FALSE(info.air_density);
    EXPECT_EQ(info.air_temp, 25.0f);
    EXPECT_EQ(info.track_temp, 30.0f);
    EXPECT_EQ(info.humidity_pct, 50.0f);
    EXPECT_FLOAT_EQ(info.air_pressure, 10.13f);
    EXPECT_EQ(info.track_wetness, 0.0f);
    EXPECT_FALSE(info.wet);
    EXPECT_FALSE(info.session_time_remaining);
    EXPECT_FALSE(info.laps_total);
    EXPECT_EQ(info.track_name, "");
    EXPECT_EQ(info.session_kind, SessionKind::Other);
    EXPECT_TRUE(info.has_data);
}

} // namespace
