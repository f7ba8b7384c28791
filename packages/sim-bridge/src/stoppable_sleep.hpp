#pragma once
// A sleep that ends early when a stop is requested.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace sim_bridge {

// False when it ended because of the stop request.
inline bool sleep_for(std::chrono::nanoseconds duration, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, duration, [] { return false; });
    return !stop.stop_requested();
}

} // namespace sim_bridge
