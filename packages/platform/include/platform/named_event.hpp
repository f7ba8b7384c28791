#pragma once
// A named event that one process signals and another waits on: the Linux
// form of a Windows auto-reset event (OpenEventA / WaitForSingleObject), as a
// POSIX named semaphore named through posix_object_name.

#include <chrono>
#include <expected>
#include <semaphore.h>
#include <string_view>
#include <system_error>

namespace platform {

class NamedEvent {
  public:
    // Opens an existing event.
    static std::expected<NamedEvent, std::error_code> open(std::string_view windows_name);
    // Removes any event of that name and creates a new, unsignalled one,
    // usable by this user only.
    static std::expected<NamedEvent, std::error_code> create(std::string_view windows_name);
    static void remove(std::string_view windows_name);

    NamedEvent(NamedEvent&& other) noexcept;
    NamedEvent& operator=(NamedEvent&& other) noexcept;
    ~NamedEvent();

    // Wakes one waiter. Signals do not pile up: while one is pending, further
    // signals are dropped, so a waiter that comes late wakes once, not once
    // per missed signal.
    void signal();

    // Waits at most `timeout` (on the monotonic clock) for a signal; true
    // when one came.
    bool wait_for(std::chrono::nanoseconds timeout) const;

  private:
    explicit NamedEvent(sem_t* semaphore) : m_semaphore(semaphore) {}
    void close();

    sem_t* m_semaphore = nullptr;
};

} // namespace platform
