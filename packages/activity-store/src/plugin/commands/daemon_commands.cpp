// Daemon control: probing, starting and ending the telemetry daemon. The
// daemon is not tracked once started; it outlives the application.

#include "../plugin_log.hpp"
#include "base/text.hpp"
#include "command_bodies.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

namespace activity_store::plugin {
namespace {

constexpr std::string_view executable_not_found_message = "Daemon executable not found";

// The refusal goes to the page, which records without the daemon then; the
// driver reads why in the log, at the level it shows by default.
base::CommandResult refused_start(std::string reason) {
    plugin_log.warn("The telemetry daemon cannot be started: {}", reason);
    return base::refuse(std::move(reason));
}

// The system's error as the page reads it: "No such file or directory (os error 2)".
std::string os_error_text(const std::error_code& error) {
    return fmt::format("{} (os error {})", error.message(), error.value());
}

asio::awaitable<void> settle(std::chrono::milliseconds time) {
    asio::steady_timer timer(co_await asio::this_coro::executor, time);
    co_await timer.async_wait(asio::use_awaitable);
}

} // namespace

base::CommandResult daemon_is_running(const DaemonCommandOptions&) {
    return base::answer(daemon_control::is_daemon_running());
}

base::CommandResult daemon_get_status(const DaemonCommandOptions& options) {
    return base::answer(daemon_control::daemon_status(options.search));
}

asio::awaitable<base::CommandResult> daemon_spawn(const DaemonCommandOptions& options) {
    // One running already: nothing is started, logged or waited for.
    if (daemon_control::is_daemon_running())
        co_return base::answer(daemon_control::daemon_status(options.search));
    auto program = daemon_control::find_daemon_binary(options.search);
    if (!program)
        co_return refused_start(std::string(executable_not_found_message));
    std::string path = daemon_control::path_text(*program);
    plugin_log.info("Spawning daemon from: {}", base::text::quoted(path));
    auto pid = daemon_control::start_detached(*program);
    if (!pid)
        co_return refused_start("Failed to spawn daemon: " + os_error_text(pid.error()));
    plugin_log.info("Daemon spawned with PID: {}", *pid);
    // Time for the new daemon to take its lock; one that has not by then (or
    // has ended) is answered as not running, with its process id all the same.
    co_await settle(options.settle_time);
    co_return base::answer(daemon_control::DaemonStatus{daemon_control::is_daemon_running(), *pid, path});
}

asio::awaitable<base::CommandResult> daemon_stop(const DaemonCommandOptions& options) {
    auto pid = daemon_control::find_daemon_pid();
    if (!pid)
        co_return base::answer_null();
    // Whether the signal was taken is not looked at: an ended or refused
    // process counts as stopped.
    daemon_control::kill_daemon(*pid);
    co_await settle(options.settle_time);
    co_return base::answer_null();
}

} // namespace activity_store::plugin
