// telvane: the telemetry daemon. It records the driver's iRacing sessions and
// their activities into the shared activity database, one copy per user, and
// answers local clients on its socket. No options, no configuration file:
// KERBWISE_LOG, NO_COLOR and the data folders are its only inputs.

#include "activity_store/activity_store.hpp"
#include "activity_store/db/default_db_path.hpp"
#include "daemon_lock.hpp"
#include "daemon_state.hpp"
#include "detection_loop.hpp"
#include "ipc_server.hpp"
#include "platform/interrupt_signals.hpp"
#include "sessions_left_open.hpp"
#include "telvane_log.hpp"

#include <asio/thread_pool.hpp>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <thread>

namespace {

using namespace telvane;

constexpr int abnormal_end_status = 101;
// The listener is its only work: each connection has a thread of its own.
constexpr std::size_t runtime_threads = 1;

[[noreturn]] void end_abnormally(std::string_view what, std::string_view cause) {
    std::fprintf(stderr, "telvane: %.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(cause.size()), cause.data());
    std::fflush(stdout);
    std::_Exit(abnormal_end_status);
}

std::string database_line_path() {
    auto path = activity_store::db::default_db_path();
    return path ? path->string() : std::string();
}

int run() {
    // Before any thread starts, so that every thread inherits the mask.
    platform::block_interrupt_signals();
    base::log::install(default_log_filter, base::log::FilterParsing::SkipInvalid);
    telvane_log.info("Telvane v{}", daemon_version);

    std::optional<platform::FileLock> lock = acquire_daemon_lock();
    if (!lock)
        return 0;

    // A store that can never take the recording is one that cannot be
    // opened: said now, not lap after lap once the daemon runs.
    auto store = activity_store::ActivityStore::open(activity_store::ActivitySource::Skimla);
    activity_store::StoreResult<void> writable =
        store ? store->database.check_writable()
              : activity_store::StoreResult<void>(std::unexpected(store.error()));
    if (!writable) {
        telvane_log.error("Failed to initialize activity store: {}", writable.error().to_string());
        return 1;
    }
    // Before the loop can open a session of its own.
    end_sessions_left_open(*store);
    DaemonState state(std::move(*store));
    std::atomic<bool> shutdown{false};

    auto interrupts = platform::InterruptWatcher::start(
        [&shutdown](int) {
            telvane_log.info("Shutdown signal received");
            shutdown.store(true);
            shutdown.notify_all();
        },
        [](std::error_code error) { end_abnormally("Waiting for console events failed", error.message()); });
    if (!interrupts)
        end_abnormally("Failed to set Ctrl+C handler", interrupts.error().message());

    std::optional<asio::thread_pool> runtime;
    try {
        runtime.emplace(runtime_threads);
    } catch (const std::exception& error) {
        end_abnormally("Failed building the Runtime", error.what());
    }

    {
        IpcServer server(runtime->get_executor(), state, shutdown);
        server.start();
        std::jthread detection([&state](std::stop_token stop) { detection_loop(state, std::move(stop)); });

        telvane_log.info("Daemon started successfully");
        telvane_log.info("Database: {}", database_line_path());
        telvane_log.info("Waiting for simulator connection...");

        // Woken by the interrupt itself: an idle daemon wakes for nothing else.
        shutdown.wait(false);

        telvane_log.info("Shutting down...");
        server.stop();
        detection.request_stop();
        detection.join();
        telvane_log.info("Daemon stopped");
        // Connections still open end here: their work finishes, then they close.
        runtime->stop();
        runtime->join();
    }
    return 0; // the runtime, the state and then the lock go in that order
}

} // namespace

int main() {
    return run();
}
