/*
 * Gathers events under a mutex and hands them on in batches. The push that finds no source
 * scheduled asks for one, and pushes from other threads until then just join the queue.
 */
#include "emitted_events.hpp"

#include "desktop/main_thread.hpp"

#include <utility>

namespace desktop::detail {

void EmittedEvents::push(EmittedEvent event) {
    bool schedule = false;
    {
        std::lock_guard lock(m_mutex);
        m_waiting.push_back(std::move(event));
        schedule = !std::exchange(m_scheduled, true);
    }
    if (schedule)
        run_on_main_thread([events = weak_from_this()] {
            if (auto alive = events.lock())
                alive->hand_on_waiting();
        });
    else if (on_main_thread())
        hand_on_waiting(); // the source already waiting will find none
}

void EmittedEvents::hand_on_waiting() {
    std::vector<EmittedEvent> taken;
    {
        std::lock_guard lock(m_mutex);
        // Swapped out so that the handler runs without the lock and may itself push events.
        taken.swap(m_waiting);
        m_scheduled = false;
    }
    if (!taken.empty())
        m_hand_on(taken);
}

} // namespace desktop::detail
