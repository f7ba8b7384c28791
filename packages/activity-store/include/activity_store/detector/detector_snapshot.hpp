#pragma once
// The values of one detector pass that the next pass compares against.

#include "sim_bridge/sim_standings.hpp"
#include "sim_bridge/sim_telemetry.hpp"

#include <cstdint>
#include <optional>

namespace activity_store::detector {

struct DetectorSnapshot {
    std::optional<std::int32_t> position; // the player's; nothing without standings or a player entry
    std::uint64_t timestamp_ms = 0;
    double session_time = 0.0;
    std::int32_t lap = 0;
    float lap_dist_pct = 0.0f;
    float speed_kmh = 0.0f;
    float lat_g = 0.0f;
    std::optional<float> yaw_rate;   // rad/s
    std::optional<float> velocity_x; // m/s, where the car faces
    std::optional<float> velocity_y; // m/s, sideways
    std::int32_t incident_count = 0;
    bool in_pits = false;
    bool yellow = false;
    bool lap_invalid = false;

    // `standings` may be null: none were read this pass.
    static DetectorSnapshot take(const sim_bridge::SimTelemetry& telemetry,
                                 const sim_bridge::SimStandings* standings);
};

} // namespace activity_store::detector
