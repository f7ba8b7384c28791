#pragma once
// Helpers of the election tests: a clock the test sets, and waiting for log
// lines written by the heartbeat task on another thread.

#include "activity_store/coordinator/coordinator.hpp"
#include "base/log.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fmt/format.h>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace activity_store::testing {

// Unix milliseconds that the test moves by hand; every copy of its clock reads them.
class TestClock {
  public:
    explicit TestClock(std::int64_t unix_millis = 1'718'000'000'123)
        : m_millis(std::make_shared<std::atomic<std::int64_t>>(unix_millis)) {}

    coordinator::Clock clock() const {
        return [millis = m_millis] {
            return std::chrono::system_clock::time_point(std::chrono::milliseconds(millis->load()));
        };
    }
    std::int64_t seconds() const { return m_millis->load() / 1000; }
    std::int64_t millis() const { return m_millis->load(); }
    void advance(std::chrono::seconds by) { m_millis->fetch_add(by.count() * 1000); }

  private:
    std::shared_ptr<std::atomic<std::int64_t>> m_millis;
};

// A trigger that makes every `operation` (INSERT, UPDATE or DELETE) on the
// coordinator table fail with `message`, as a busy or broken database would.
inline std::string refusing_trigger(std::string_view operation, std::string_view message) {
    return fmt::format(
        "CREATE TRIGGER refuse_{0} BEFORE {0} ON coordinator BEGIN SELECT RAISE(ABORT, '{1}'); END",
        operation, message);
}

// How often `message` has been logged so far.
inline std::size_t count_of(const base::log::Capture& capture, base::log::Level level,
                            std::string_view target, std::string_view message) {
    std::size_t count = 0;
    for (const auto& record : capture.records())
        count += record.level == level && record.target == target && record.message == message;
    return count;
}

// Waits until `message` has been logged `times` times; false after a generous
// limit, which only a hung task reaches.
inline bool wait_for_line(const base::log::Capture& capture, base::log::Level level, std::string_view target,
                          std::string_view message, std::size_t times = 1) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (count_of(capture, level, target, message) < times) {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace activity_store::testing
