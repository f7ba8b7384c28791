#pragma once
// The periods and the clock the iRacing adapter works with. The defaults are
// the running system's; tests shorten the waits and move the clock.

#include <chrono>
#include <cstdint>
#include <functional>

namespace sim_bridge::adapters::iracing {

struct IRacingTiming {
    // Between two attempts to open the simulator's memory and event.
    std::chrono::milliseconds open_retry{250};
    // Longest wait on the data-valid event before the memory is looked at again.
    std::chrono::milliseconds event_wait{250};
    // The state updater's pause after each stored state. A pause of a tick
    // or more lets the next look find a new tick at once, so the updater
    // wakes once a state; shorter, it also waits on the event each time.
    std::chrono::milliseconds updater_pause{16};
    // A simulator whose tick count has not advanced for this long is gone.
    std::chrono::milliseconds liveness{std::chrono::seconds(30)};
    // Between two checks of the standings query's wait for a first state.
    std::chrono::milliseconds standings_wait{500};
    // The monotonic clock of the liveness rule and of a bounded connect.
    std::function<std::chrono::steady_clock::time_point()> clock = [] {
        return std::chrono::steady_clock::now();
    };
};

// Milliseconds since the Unix epoch; 0 while the clock reads earlier.
std::uint64_t wall_clock_ms();

} // namespace sim_bridge::adapters::iracing
