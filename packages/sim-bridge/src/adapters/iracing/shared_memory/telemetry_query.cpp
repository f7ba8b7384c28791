/*
 * Converts one SimState into a flat SimTelemetry record. Values come from named telemetry
 * variables, except the redline, fuel capacity and incident limit, which come from the session
 * text. An absent variable becomes 0 or false in a plain field and stays empty in an optional one,
 * so a 0 can mean either a real zero or no reading.
 */
#include "sim_bridge/adapters/iracing/shared_memory/telemetry_query.hpp"

#include "sim_bridge/adapters/iracing/shared_memory/driver_list.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/session_info_query.hpp"

namespace sim_bridge::adapters::iracing::shared_memory {
namespace {

// A double variable, or a float one widened.
std::optional<double> read_wide(const SimState& state, std::string_view name) {
    if (auto value = state.read<double>(name))
        return value;
    if (auto value = state.read<float>(name))
        return static_cast<double>(*value);
    return std::nullopt;
}

// Tries the float type alone and keeps absence visible, so that the caller decides whether it
// becomes 0.
std::optional<double> read_widened(const SimState& state, std::string_view name) {
    auto value = state.read<float>(name);
    return value ? std::optional<double>(*value) : std::nullopt;
}

// The float variable, else element 0 of its double `_DD` companion, narrowed.
std::optional<float> read_delta(const SimState& state, std::string_view name, std::string_view companion) {
    if (auto value = state.read<float>(name))
        return value;
    if (auto value = state.read<double>(companion))
        return static_cast<float>(*value);
    return std::nullopt;
}

} // namespace

SimTelemetry read_telemetry(const SimState& state, std::uint64_t timestamp_ms) {
    SimTelemetry t;
    t.timestamp_ms = timestamp_ms;
    t.session_time = read_wide(state, "SessionTime").value_or(0.0);
    t.speed_ms = state.read<float>("Speed").value_or(0.0f);
    // Converts metres per second to km/h and mph: 50 gives 180 and about 111.9.
    t.speed_kmh = t.speed_ms * 3.6f;
    t.speed_mph = t.speed_ms * 2.237f;
    t.rpm = state.read<float>("RPM").value_or(0.0f);

    // The simulator writes the player's car's redline and fuel capacity once,
    // directly under DriverInfo; the player's entry of the driver list (by
    // its car index) is the fallback.
    const YamlValue& info = state.session_info();
    const YamlValue* driver_info = info.find("DriverInfo");
    // With no PlayerCarIdx the lookup is made for car 0. The result may be null, as may
    // driver_info, which is why car_number tests each holder.
    const YamlValue* player_entry =
        driver_entry_of_car(info, state.read<std::int32_t>("PlayerCarIdx").value_or(0));
    auto car_number = [&](std::string_view key) {
        // The first holder with a numeric value wins, so a 0 written under DriverInfo is returned
        // without asking the player's entry. The search goes on only when the key is missing or
        // its value is not a number.
        for (const YamlValue* holder : {driver_info, player_entry}) {
            const YamlValue* value = holder ? holder->find(key) : nullptr;
            if (value && value->number())
                return static_cast<float>(*value->number());
        }
        return 0.0f;
    };
    t.redline_rpm = car_number("DriverCarRedLine");
    t.fuel_capacity = car_number("DriverCarFuelMaxLtr");

    // Keeps the low byte and reads it as signed, so a gear of -1 becomes 255 and then -1 again.
    t.gear = static_cast<std::int8_t>(state.read<std::int32_t>("Gear").value_or(0) & 0xFF);
    t.throttle = state.read<float>("Throttle").value_or(0.0f);
    t.brake = state.read<float>("Brake").value_or(0.0f);
    t.clutch = state.read<float>("Clutch").value_or(0.0f);
    t.steering = state.read<float>("SteeringWheelAngle").value_or(0.0f);
    t.fuel_level = state.read<float>("FuelLevel").value_or(0.0f);
    t.lap = state.read<std::int32_t>("Lap").value_or(0);
    t.lap_dist_pct = state.read<float>("LapDistPct").value_or(0.0f);
    // The current lap time falls back to 0, while the best and last times below stay empty when
    // their variable is absent.
    t.current_lap_time = read_widened(state, "LapCurrentLapTime").value_or(0.0);
    t.best_lap_time = read_widened(state, "LapBestLapTime");
    t.last_lap_time = read_widened(state, "LapLastLapTime");
    t.delta_to_session_best = read_delta(state, "LapDeltaToSessionBestLap", "LapDeltaToSessionBestLap_DD");
    t.delta_to_session_optimal =
        read_delta(state, "LapDeltaToSessionOptimalLap", "LapDeltaToSessionOptimalLap_DD");
    t.car_left_right = state.read<std::int32_t>("CarLeftRight");
    t.yaw_north = state.read<float>("YawNorth");
    t.incident_count = state.read<std::int32_t>("PlayerCarMyIncidentCount").value_or(0);
    t.incident_limit = incident_limit(state.session_info());
    t.on_pit_road = state.read<bool>("OnPitRoad").value_or(false);
    t.in_pits = state.read<bool>("PlayerCarInPitStall").value_or(false);
    // Turns metres per second squared into multiples of g.
    t.lat_g = state.read<float>("LatAccel").value_or(0.0f) / standard_gravity;
    t.yaw_rate = state.read<float>("YawRate");
    t.velocity_x = state.read<float>("VelocityX");
    t.velocity_y = state.read<float>("VelocityY");
    // True only when Yellow is the flag that wins the priority order: 0xC, yellow and green, gives
    // true, but 0x9 gives false because the checkered bit 0x1 is ranked higher.
    t.yellow = flag_state_from_session_flags(static_cast<std::uint32_t>(
                   state.read<std::int32_t>("SessionFlags").value_or(0))) == FlagState::Yellow;
    return t;
}

} // namespace sim_bridge::adapters::iracing::shared_memory
