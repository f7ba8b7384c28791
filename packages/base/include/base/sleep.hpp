#pragma once
// A sleep that ends early when a stop is requested, for loops that run on a
// std::jthread.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace base {

// Sleeps for `duration` (nothing when it is not positive); false when it
// ended because a stop was requested.
inline bool sleep_for(std::chrono::nanoseconds duration, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, duration, [] { return false; });
    return !stop.stop_requested();
}

} // namespace base
