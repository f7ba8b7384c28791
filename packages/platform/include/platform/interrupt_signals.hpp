#pragma once
// The Linux form of a console's control events (Ctrl+C, Ctrl+Break, closing
// the console, log-off, system shutdown): SIGINT, SIGTERM, SIGHUP and
// SIGQUIT, taken by one thread that waits for them. The signals are blocked
// in every thread, so none of them ends the process by its default action.

#include <expected>
#include <functional>
#include <memory>
#include <system_error>

namespace platform {

// Blocks the interrupt signals in the calling thread. Call it first thing in
// main, before any thread starts: threads inherit the mask, and a signal that
// comes early then waits for the watcher instead of ending the process.
// Also ignores SIGPIPE, so that writing to a closed connection fails with
// EPIPE instead of ending the process.
void block_interrupt_signals();

class InterruptWatcher {
  public:
    // Starts the waiting thread. `on_signal` runs on it for every signal, with
    // the signal's number; `on_failure` runs once if waiting fails, and the
    // thread ends after it.
    static std::expected<InterruptWatcher, std::error_code>
    start(std::function<void(int)> on_signal, std::function<void(std::error_code)> on_failure);

    InterruptWatcher(InterruptWatcher&&) noexcept;
    InterruptWatcher& operator=(InterruptWatcher&&) = delete;
    ~InterruptWatcher(); // stops and joins the thread

  private:
    struct Running;
    explicit InterruptWatcher(std::unique_ptr<Running> running);
    std::unique_ptr<Running> m_running;
};

} // namespace platform
