/*
 * An event that processes share by name, kept as a POSIX semaphore: a count of zero means not
 * signalled, anything above means signalled. A successful wait brings the count back to zero, so a
 * signal is used up by the waiter that takes it. Closing a handle leaves the name in place until
 * it is removed or created anew.
 */
#include "platform/named_event.hpp"

#include "platform/object_name.hpp"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <utility>

namespace platform {
namespace {

std::error_code last_error() {
    return {errno, std::system_category()};
}

} // namespace

std::expected<NamedEvent, std::error_code> NamedEvent::open(std::string_view windows_name) {
    sem_t* semaphore = ::sem_open(posix_object_name(windows_name).c_str(), 0);
    if (semaphore == SEM_FAILED)
        return std::unexpected(last_error());
    return NamedEvent(semaphore);
}

// An older semaphore of this name is unlinked first, so the count starts at zero. Handles already
// open on the old one stay with it and do not see signals given here.
std::expected<NamedEvent, std::error_code> NamedEvent::create(std::string_view windows_name) {
    std::string name = posix_object_name(windows_name);
    ::sem_unlink(name.c_str());
    sem_t* semaphore = ::sem_open(name.c_str(), O_CREAT | O_EXCL, S_IRUSR | S_IWUSR, 0u);
    if (semaphore == SEM_FAILED)
        return std::unexpected(last_error());
    return NamedEvent(semaphore);
}

void NamedEvent::remove(std::string_view windows_name) {
    ::sem_unlink(posix_object_name(windows_name).c_str());
}

NamedEvent::NamedEvent(NamedEvent&& other) noexcept
    : m_semaphore(std::exchange(other.m_semaphore, nullptr)) {}

NamedEvent& NamedEvent::operator=(NamedEvent&& other) noexcept {
    if (this != &other) {
        close();
        m_semaphore = std::exchange(other.m_semaphore, nullptr);
    }
    return *this;
}

NamedEvent::~NamedEvent() {
    close();
}

void NamedEvent::close() {
    if (m_semaphore)
        ::sem_close(m_semaphore);
    m_semaphore = nullptr;
}

// Signals given before a wait merge into one. Two callers can both see zero and both post; the
// draining loop in wait_for() takes the extra count.
void NamedEvent::signal() {
    int value = 0;
    if (::sem_getvalue(m_semaphore, &value) == 0 && value > 0)
        return;
    ::sem_post(m_semaphore);
}

bool NamedEvent::wait_for(std::chrono::nanoseconds timeout) const {
    if (timeout.count() < 0)
        timeout = {};
    // The deadline is absolute, so a retry after EINTR does not lengthen the wait, and monotonic,
    // so setting the system clock does not move it.
    timespec deadline{};
    ::clock_gettime(CLOCK_MONOTONIC, &deadline);
    // The nanoseconds must stay below one second or the wait fails with EINVAL. For 900'000'000
    // and a timeout of 250 ms, the total of 1'150'000'000 becomes one more second and 150'000'000.
    auto total = deadline.tv_nsec + timeout.count();
    deadline.tv_sec += static_cast<time_t>(total / 1'000'000'000);
    deadline.tv_nsec = static_cast<long>(total % 1'000'000'000);
    int result;
    do {
        result = ::sem_clockwait(m_semaphore, CLOCK_MONOTONIC, &deadline);
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        return false;
    // A signal given while nobody waited counts once; take any left over.
    while (::sem_trywait(m_semaphore) == 0) {
    }
    return true;
}

} // namespace platform
