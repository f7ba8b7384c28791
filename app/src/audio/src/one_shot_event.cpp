/*
 * Lets coroutines wait, up to a time bound, for an event that happens once. `wait_for` wraps its
 * handler in a `BoundedWait` shared by the event's waiter list and a timer, and the first of them
 * to call `finish` decides the result. The other call then finds no handler and does nothing.
 */
#include "kerbwise/audio/one_shot_event.hpp"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <memory>
#include <optional>

namespace kerbwise::audio {

namespace {

// One wait: resumed once, by the event or by its timer, whichever comes first.
template <class Handler>
class BoundedWait {
  public:
    BoundedWait(Handler handler, std::chrono::steady_clock::duration bound)
        : m_executor(asio::get_associated_executor(handler)), m_handler(std::move(handler)),
          m_timer(m_executor, bound) {}

    void finish(bool happened) {
        std::unique_lock lock(m_mutex);
        if (!m_handler)
            return;
        // Taking the handler out under the lock is what makes the resumption happen once when
        // event and timer race.
        auto handler = std::move(*m_handler);
        m_handler.reset();
        lock.unlock();
        asio::post(m_executor,
                   [handler = std::move(handler), happened]() mutable { std::move(handler)(happened); });
    }

    static void start_timer(const std::shared_ptr<BoundedWait>& wait) {
        // The completion holds a reference, so the wait outlives the call that started it.
        wait->m_timer.async_wait([wait](const std::error_code&) { wait->finish(false); });
    }

  private:
    asio::associated_executor_t<Handler> m_executor;
    std::mutex m_mutex;
    std::optional<Handler> m_handler;
    asio::steady_timer m_timer;
};

} // namespace

void OneShotEvent::set() {
    std::vector<std::move_only_function<void()>> waiters;
    {
        std::lock_guard lock(m_mutex);
        if (m_set)
            return;
        m_set = true;
        // The waiters are taken out under the lock and called after it, so none runs with the
        // event locked.
        waiters.swap(m_waiters);
    }
    for (auto& waiter : waiters)
        waiter();
}

bool OneShotEvent::is_set() const {
    std::lock_guard lock(m_mutex);
    return m_set;
}

asio::awaitable<bool> OneShotEvent::wait_for(std::chrono::steady_clock::duration bound) {
    if (is_set())
        co_return true;
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(bool)>(
        [this, bound](auto handler) {
            auto wait = std::make_shared<BoundedWait<decltype(handler)>>(std::move(handler), bound);
            {
                std::lock_guard lock(m_mutex);
                // `set` may have come after the first check; it would already have emptied the
                // list, and a waiter added now would just time out.
                if (!m_set) {
                    m_waiters.emplace_back([wait] { wait->finish(true); });
                    BoundedWait<decltype(handler)>::start_timer(wait);
                    return;
                }
            }
            wait->finish(true);
        },
        asio::use_awaitable);
}

} // namespace kerbwise::audio
