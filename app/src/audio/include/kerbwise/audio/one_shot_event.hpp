#pragma once
// Something that happens once, set from any thread and awaited by runtime
// tasks with a bound on the wait.

#include <asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

namespace kerbwise::audio {

class OneShotEvent {
  public:
    void set();
    bool is_set() const;

    // True once set; false when `bound` passed first.
    asio::awaitable<bool> wait_for(std::chrono::steady_clock::duration bound);

  private:
    mutable std::mutex m_mutex;
    bool m_set = false;
    std::vector<std::move_only_function<void()>> m_waiters;
};

} // namespace kerbwise::audio
