#pragma once
// Test support: the limit of a wait for what a test expects, whatever it
// waits on (a condition, a log line, a process's end, an answer). It is far
// above what the wait takes on a quiet machine: on a busy one, or under the
// sanitizers, the same wait can take ten times as long, and a passing test
// never waits for the limit.

#include <chrono>

namespace test_support {

inline constexpr std::chrono::seconds busy_machine_budget{60};

} // namespace test_support
