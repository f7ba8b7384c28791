#pragma once
// A bounded broadcast channel: every subscriber gets its own copy of each
// event sent after it subscribed. Sending never fails and never waits; a
// subscriber that falls `capacity` events behind loses the oldest ones. With
// no subscriber an event is dropped at once.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace telvane {

template <class Event>
class EventBroadcaster {
    struct Queue {
        std::mutex mutex;
        std::deque<Event> events;
        std::size_t dropped = 0;
    };

  public:
    class Subscription {
      public:
        // The oldest event not yet taken, if any.
        std::optional<Event> try_receive() {
            std::lock_guard lock(m_queue->mutex);
            if (m_queue->events.empty())
                return std::nullopt;
            Event event = std::move(m_queue->events.front());
            m_queue->events.pop_front();
            return event;
        }
        // How many events were lost because this subscriber fell behind.
        std::size_t dropped() const {
            std::lock_guard lock(m_queue->mutex);
            return m_queue->dropped;
        }

      private:
        friend class EventBroadcaster;
        explicit Subscription(std::shared_ptr<Queue> queue) : m_queue(std::move(queue)) {}
        std::shared_ptr<Queue> m_queue;
    };

    explicit EventBroadcaster(std::size_t capacity) : m_capacity(capacity) {}

    // Ends when the subscription is dropped.
    Subscription subscribe() {
        auto queue = std::make_shared<Queue>();
        std::lock_guard lock(m_mutex);
        m_subscribers.push_back(queue);
        return Subscription(std::move(queue));
    }

    void send(const Event& event) {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_subscribers, [](const std::weak_ptr<Queue>& each) { return each.expired(); });
        for (const auto& each : m_subscribers) {
            auto queue = each.lock();
            if (!queue)
                continue;
            std::lock_guard queue_lock(queue->mutex);
            if (queue->events.size() == m_capacity) {
                queue->events.pop_front();
                ++queue->dropped;
            }
            queue->events.push_back(event);
        }
    }

  private:
    std::size_t m_capacity;
    std::mutex m_mutex;
    std::vector<std::weak_ptr<Queue>> m_subscribers;
};

} // namespace telvane
