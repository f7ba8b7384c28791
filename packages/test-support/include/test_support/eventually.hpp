#pragma once
// Test support: polls a condition every few milliseconds until it holds or
// the time is up, for tests that wait on another thread or process.

#include "test_support/busy_machine_budget.hpp"

#include <chrono>
#include <thread>

namespace test_support {

template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = busy_machine_budget) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

} // namespace test_support
