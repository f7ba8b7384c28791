#pragma once
// Test support: polls a condition every few milliseconds until it holds or
// the time is up, for tests that wait on another thread or process.

#include <chrono>
#include <thread>

namespace iracing_emulator {

template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace iracing_emulator
