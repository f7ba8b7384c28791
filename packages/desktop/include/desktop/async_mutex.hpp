/*
 * Lets one coroutine at a time own a lock, represented by a movable Guard that unlocks when
 * destroyed. A coroutine that finds it taken leaves its completion handler in a queue, and
 * unlock() posts the oldest one to that coroutine's executor. A std::mutex protects the flag and
 * queue for those short steps only, never across a suspension. Guards point back to the mutex, so
 * it must outlive them.
 */
#pragma once
// A mutex for coroutines: waiting for it suspends the task, not its thread,
// so a task may hold it across a network request without blocking the
// runtime's workers. Waiters are served in arrival order.

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

namespace desktop {

class AsyncMutex {
  public:
    class Guard {
      public:
        Guard() = default;
        explicit Guard(AsyncMutex* mutex) : m_mutex(mutex) {}
        Guard(Guard&& other) noexcept : m_mutex(std::exchange(other.m_mutex, nullptr)) {}
        Guard& operator=(Guard&& other) noexcept {
            // Without this test, moving a guard onto itself would unlock the mutex.
            if (this != &other) {
                release();
                m_mutex = std::exchange(other.m_mutex, nullptr);
            }
            return *this;
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() { release(); }

        void release() {
            // The pointer is cleared first, so a second release() or the destructor does nothing.
            if (m_mutex)
                std::exchange(m_mutex, nullptr)->unlock();
        }
        bool owns_lock() const { return m_mutex != nullptr; }

      private:
        AsyncMutex* m_mutex = nullptr;
    };

    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    asio::awaitable<Guard> lock() {
        co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
            [this](auto handler) { enqueue(std::move(handler)); }, asio::use_awaitable);
        // The coroutine already owns the mutex when it resumes: enqueue() set the flag, or
        // unlock() left it set.
        co_return Guard(this);
    }

    // Takes the mutex only when nobody holds it.
    Guard try_lock() {
        std::lock_guard state(m_state);
        if (m_locked)
            return Guard();
        m_locked = true;
        return Guard(this);
    }

  private:
    template <class Handler>
    void enqueue(Handler handler) {
        auto resume = [handler = std::move(handler)]() mutable {
            auto executor = asio::get_associated_executor(handler);
            // Posting keeps the resumed coroutine off the stack of whoever called unlock().
            asio::post(executor, std::move(handler));
        };
        std::unique_lock state(m_state);
        if (!m_locked) {
            m_locked = true;
            state.unlock();
            resume();
            return;
        }
        // Still under m_state, so an unlock() cannot slip between the check and the push.
        m_waiters.emplace_back(std::move(resume));
    }

    void unlock() {
        std::unique_lock state(m_state);
        if (m_waiters.empty()) {
            m_locked = false;
            return;
        }
        // Ownership passes straight to the next waiter.
        auto next = std::move(m_waiters.front());
        // m_locked stays true: with B and C queued, A's unlock wakes B, and try_lock() still
        // fails.
        m_waiters.pop_front();
        state.unlock();
        next();
    }

    std::mutex m_state;
    bool m_locked = false;
    std::deque<std::move_only_function<void()>> m_waiters;
};

// A value that is only reached through its own AsyncMutex.
template <class T>
class AsyncLocked {
  public:
    class Guard {
      public:
        Guard(AsyncMutex::Guard lock, T* value) : m_lock(std::move(lock)), m_value(value) {}
        T& operator*() const { return *m_value; }
        T* operator->() const { return m_value; }
        // The value pointer stays set, so the value must not be used through this guard
        // afterwards.
        void release() { m_lock.release(); }

      private:
        AsyncMutex::Guard m_lock;
        T* m_value;
    };

    template <class... Args>
    explicit AsyncLocked(Args&&... args) : m_value(std::forward<Args>(args)...) {}

    asio::awaitable<Guard> lock() { co_return Guard(co_await m_mutex.lock(), &m_value); }

  private:
    AsyncMutex m_mutex;
    T m_value;
};

} // namespace desktop
