/*
 * Turns SIGINT, SIGTERM, SIGHUP and SIGQUIT into calls on an ordinary thread, where a callback is
 * not held to what a signal handler may do. The blocking has to come first, before other threads
 * start: threads inherit the mask, and a signal that finds a thread with it unblocked takes its
 * usual action instead of waiting for the signalfd. The watcher's thread then polls that signalfd
 * together with an eventfd, until the eventfd is written or a call fails.
 */
#include "platform/interrupt_signals.hpp"

#include "platform/unique_fd.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

sigset_t interrupt_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&set, signal);
    return set;
}

std::error_code last_error() {
    return std::error_code(errno, std::system_category());
}

} // namespace

void block_interrupt_signals() {
    sigset_t set = interrupt_set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // Writing to a pipe or socket whose reader is gone then fails with EPIPE instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
}

// The thread holds plain copies of both descriptor numbers, so they must stay open until it is
// joined. Being on the heap, they stay put when the watcher is moved.
struct InterruptWatcher::Running {
    UniqueFd signals;
    UniqueFd wake; // written by the destructor to end the thread
    std::thread thread;
};

std::expected<InterruptWatcher, std::error_code>
InterruptWatcher::start(std::function<void(int)> on_signal, std::function<void(std::error_code)> on_failure) {
    auto running = std::make_unique<Running>();
    sigset_t set = interrupt_set();
    running->signals.reset(::signalfd(-1, &set, SFD_CLOEXEC));
    if (!running->signals)
        return std::unexpected(last_error());
    running->wake.reset(::eventfd(0, EFD_CLOEXEC));
    if (!running->wake)
        return std::unexpected(last_error());
    running->thread = std::thread([signals = running->signals.get(), wake = running->wake.get(),
                                   on_signal = std::move(on_signal), on_failure = std::move(on_failure)] {
        std::array<pollfd, 2> watched{{{signals, POLLIN, 0}, {wake, POLLIN, 0}}};
        while (true) {
            if (::poll(watched.data(), watched.size(), -1) < 0) {
                if (errno == EINTR)
                    continue;
                on_failure(last_error());
                return;
            }
            // Looked at before the signals, so once the destructor has written, a signal arriving
            // in the same poll is not passed on.
            if (watched[1].revents != 0)
                return;
            if (watched[0].revents == 0)
                continue;
            signalfd_siginfo info{};
            ssize_t got = ::read(signals, &info, sizeof info);
            if (got == static_cast<ssize_t>(sizeof info)) {
                on_signal(static_cast<int>(info.ssi_signo));
            } else if (got < 0 && errno != EINTR && errno != EAGAIN) {
                on_failure(last_error());
                return;
            }
        }
    });
    return InterruptWatcher(std::move(running));
}

InterruptWatcher::InterruptWatcher(std::unique_ptr<Running> running) : m_running(std::move(running)) {}
InterruptWatcher::InterruptWatcher(InterruptWatcher&&) noexcept = default;

InterruptWatcher::~InterruptWatcher() {
    // A moved-from watcher has nothing to stop.
    if (!m_running)
        return;
    // An eventfd takes a value of eight bytes; any count above zero makes it readable and ends the
    // poll. The join then waits for a callback still running, so the watcher must not be destroyed
    // from inside one.
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(m_running->wake.get(), &one, sizeof one);
    if (m_running->thread.joinable())
        m_running->thread.join();
}

} // namespace platform
