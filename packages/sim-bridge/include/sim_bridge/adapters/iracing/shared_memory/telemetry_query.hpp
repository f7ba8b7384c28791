#pragma once
// The snapshot of the player's car read from one simulator state.

#include "sim_bridge/adapters/iracing/shared_memory/sim_state.hpp"
#include "sim_bridge/sim_telemetry.hpp"

#include <cstdint>

namespace sim_bridge::adapters::iracing::shared_memory {

inline constexpr float standard_gravity = 9.80665f;

// Every field but lap_invalid, which needs the states before this one
// (lap_validity.hpp).
SimTelemetry read_telemetry(const SimState& state, std::uint64_t timestamp_ms);

} // namespace sim_bridge::adapters::iracing::shared_memory
