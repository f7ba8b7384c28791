#pragma once
// A value that is only reached under its own lock. Reader-writer values
// (std::shared_mutex) hand out shared read guards and exclusive write guards;
// plain-mutex values hand out exclusive guards only. Code that holds two
// guards takes them in the daemon's one order (see DaemonState).

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace telvane {

template <class T, class Mutex = std::shared_mutex>
class Guarded {
  public:
    template <class Lock, class Value>
    class Guard {
      public:
        Guard(Lock lock, Value& value) : m_lock(std::move(lock)), m_value(&value) {}
        Value& operator*() const { return *m_value; }
        Value* operator->() const { return m_value; }

      private:
        Lock m_lock;
        Value* m_value;
    };

    template <class... Args>
    explicit Guarded(Args&&... args) : m_value(std::forward<Args>(args)...) {}

    auto write() { return Guard<std::unique_lock<Mutex>, T>(std::unique_lock(m_mutex), m_value); }
    auto read() const
        requires std::is_same_v<Mutex, std::shared_mutex>
    {
        return Guard<std::shared_lock<Mutex>, const T>(std::shared_lock(m_mutex), m_value);
    }

  private:
    mutable Mutex m_mutex;
    T m_value;
};

} // namespace telvane
