/*
 * Gives the wall clock in milliseconds, with a negative time raised to 0 instead of wrapping to a
 * huge unsigned value.
 */
#include "sim_bridge/adapters/iracing/iracing_timing.hpp"

#include "base/time.hpp"

#include <algorithm>

namespace sim_bridge::adapters::iracing {

std::uint64_t wall_clock_ms() {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0, base::time::unix_millis()));
}

} // namespace sim_bridge::adapters::iracing
