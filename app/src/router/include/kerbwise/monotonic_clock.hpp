#pragma once
// The monotonic clock that timed behaviour reads, injectable so that tests
// decide what time it is.

#include <chrono>
#include <functional>

namespace kerbwise {

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

inline MonotonicClock default_monotonic_clock() {
    return [] { return std::chrono::steady_clock::now(); };
}

} // namespace kerbwise
