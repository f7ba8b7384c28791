#pragma once
// One snapshot of the player's car, as the bridge hands it to the activity
// detector. Fields without a source in the simulator's state keep the
// values given here.

#include <cstdint>
#include <optional>

namespace sim_bridge {

struct SimTelemetry {
    std::uint64_t timestamp_ms = 0; // wall clock of the query; 0 in the empty snapshot
    double session_time = 0.0;      // seconds of simulator session time
    float speed_ms = 0.0f;
    float speed_kmh = 0.0f;
    float speed_mph = 0.0f;
    float rpm = 0.0f;
    float redline_rpm = 0.0f;
    std::int8_t gear = 0; // -1 reverse, 0 neutral
    float throttle = 0.0f;
    float brake = 0.0f;
    float clutch = 0.0f;
    float steering = 0.0f;
    float fuel_level = 0.0f;
    float fuel_capacity = 0.0f;
    std::int32_t lap = 0;
    float lap_dist_pct = 0.0f; // 0.0 at the start line to 1.0
    double current_lap_time = 0.0;
    std::optional<double> best_lap_time;
    std::optional<double> last_lap_time;
    std::optional<float> delta_to_session_best;
    std::optional<float> delta_to_session_optimal;
    std::optional<std::int32_t> car_left_right;
    std::optional<float> yaw_north;
    std::int32_t incident_count = 0;
    std::int32_t incident_limit = 0; // 0: unlimited or unknown
    bool on_pit_road = false;
    bool in_pits = false; // in the pit box, not only on pit road
    float lat_g = 0.0f;   // signed lateral acceleration in g
    // The car's rotation and its velocity in its own frame (x forward, y
    // sideways): where it travels against where it faces. Nothing when the
    // simulator's table lacks them.
    std::optional<float> yaw_rate;   // rad/s
    std::optional<float> velocity_x; // m/s
    std::optional<float> velocity_y; // m/s
    bool yellow = false;
    bool lap_invalid =
        false; // the lap in progress (or the one just completed, see the adapter) no longer counts
};

} // namespace sim_bridge
