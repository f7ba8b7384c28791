#pragma once
// Track, session, flag, limits and weather of the running session, as the
// bridge hands them to the daemon.

#include <cstdint>
#include <optional>
#include <string>

namespace sim_bridge {

// The kind of session. The value 5 exists in the stored form but the iRacing
// adapter never produces it.
enum class SessionKind : std::uint8_t {
    Other = 0,
    Practice = 1,
    Qualify = 2,
    Race = 3,
    TimeTrial = 4,
    Lone = 6,
    Testing = 7,
    Warmup = 8,
};

// The flag shown. The values 4, 10 and 11 exist in the stored form but the
// iRacing adapter never produces them.
enum class FlagState : std::uint8_t {
    NoFlag = 0,
    Green = 1,
    Yellow = 2,
    YellowWaving = 3,
    Red = 5,
    White = 6,
    Checkered = 7,
    Blue = 8,
    TenToGo = 9,
    GreenHeld = 12,
    OneLapToGreen = 13,
};

struct SimSessionInfo {
    std::string track_name;
    std::string track_full_name; // "name - config" when the config is not empty
    std::optional<std::string> track_id;
    std::optional<std::string> track_config;
    std::optional<std::string> track_city;
    std::optional<std::string> track_country;
    float track_length_m = 0.0f;
    std::optional<double> session_time_remaining;
    std::optional<std::int32_t> laps_total;
    std::int32_t laps_remaining = 0;
    std::int32_t incident_limit = 0;
    SessionKind session_kind = SessionKind::Other;
    FlagState flag = FlagState::NoFlag;
    std::optional<float> air_density;
    float air_temp = 0.0f;
    float track_temp = 0.0f;
    float wind_speed = 0.0f;
    float wind_dir_deg = 0.0f;
    float humidity_pct = 0.0f;
    float air_pressure = 0.0f;
    float fog_level = 0.0f;
    float precipitation = 0.0f;
    float track_wetness = 0.0f;
    bool wet = false;
    bool has_data = false; // the adapter held a simulator state
};

} // namespace sim_bridge
