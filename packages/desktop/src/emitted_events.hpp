#pragma once
// Events emitted on any thread, on their way to the window thread, which
// hands them to the pages and the native listeners. However many arrive
// before the window thread gets to them, they take one main-loop source
// together and are handed on in the order emitted, so that a flood of them
// (one per captured audio chunk) leaves room for the command answers and
// input between them. An event emitted on the window thread itself is
// handed on at once, after those still waiting, as a direct call would.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace desktop::detail {

struct EmittedEvent {
    std::optional<std::string> only_label; // every window when none
    std::string event;
    std::string payload_json;
};

// Owned by a shared_ptr: the main-loop source holds it weakly, so that the
// events still waiting when it goes are never handed on.
class EmittedEvents : public std::enable_shared_from_this<EmittedEvents> {
  public:
    using HandOn = std::function<void(const std::vector<EmittedEvent>&)>;

    // `hand_on` runs on the window thread.
    explicit EmittedEvents(HandOn hand_on) : m_hand_on(std::move(hand_on)) {}

    // Any thread.
    void push(EmittedEvent event);

  private:
    void hand_on_waiting();

    HandOn m_hand_on;
    std::mutex m_mutex;
    std::vector<EmittedEvent> m_waiting; // under m_mutex
    bool m_scheduled = false;            // under m_mutex: a main-loop source will hand them on
};

} // namespace desktop::detail
