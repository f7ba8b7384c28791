#pragma once
// Test support: an event sink that keeps every event it is given, for tests
// of commands that report to the page.

#include "kerbwise/event_sink.hpp"
#include "test_support/busy_machine_budget.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kerbwise::testing {

struct RecordedEvent {
    std::string name;
    std::string payload; // JSON text
    bool operator==(const RecordedEvent&) const = default;
};

class RecordedEvents final : public EventSink {
  public:
    void emit(std::string_view event, std::string payload_json) override {
        std::lock_guard lock(m_mutex);
        m_events.push_back({std::string(event), std::move(payload_json)});
        m_changed.notify_all();
    }

    std::vector<RecordedEvent> all() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

    std::vector<std::string> payloads(std::string_view event) const {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> found;
        for (const auto& recorded : m_events)
            if (recorded.name == event)
                found.push_back(recorded.payload);
        return found;
    }

    std::size_t count() const {
        std::lock_guard lock(m_mutex);
        return m_events.size();
    }

    // Waits until `count` events in all have come.
    bool wait_for_count(std::size_t count,
                        std::chrono::milliseconds timeout = test_support::busy_machine_budget) const {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return m_events.size() >= count; });
    }

    // Waits until `count` events of that name have come.
    bool wait_for(std::string_view event, std::size_t count,
                  std::chrono::milliseconds timeout = test_support::busy_machine_budget) const {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] {
            std::size_t seen = 0;
            for (const auto& recorded : m_events)
                seen += recorded.name == event;
            return seen >= count;
        });
    }

  private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<RecordedEvent> m_events;
};

} // namespace kerbwise::testing
