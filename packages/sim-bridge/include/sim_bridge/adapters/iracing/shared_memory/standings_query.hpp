#pragma once
// The standings read from one simulator state: the drivers of the session
// information (pace cars left out) with their running order from the
// simulator's per-car arrays, sorted by position, with the gaps between cars.

#include "sim_bridge/adapters/iracing/shared_memory/sim_state.hpp"
#include "sim_bridge/sim_standings.hpp"

#include <cstdint>

namespace sim_bridge::adapters::iracing::shared_memory {

// Without a best lap anywhere, gaps of whole laps count this many seconds.
inline constexpr double default_reference_lap_s = 90.0;

SimStandings read_standings(const SimState& state, std::uint64_t timestamp_ms);

} // namespace sim_bridge::adapters::iracing::shared_memory
