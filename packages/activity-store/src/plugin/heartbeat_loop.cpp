/*
 * Keeps the detector role alive in the background: after every period, one pass renews the role if
 * this instance holds it and otherwise tries to take it. The coordinator is reached through the
 * shared slot, under its shared lock, and a pass over an empty slot does nothing.
 */
#include "activity_store/plugin/heartbeat_loop.hpp"

#include "plugin_log.hpp"

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <mutex>

namespace activity_store::plugin {
namespace {

void heartbeat_pass(const CoordinatorSlot& slot) {
    std::shared_lock lock(slot.mutex);
    if (!slot.value)
        return;
    const coordinator::Coordinator& coordinator = *slot.value;
    if (coordinator.is_detector()) {
        // A failed renewal is only logged, and this pass does not go on to try for the role; the
        // next one asks is_detector again.
        if (auto renewed = coordinator.heartbeat(); !renewed)
            plugin_log.error("Heartbeat failed: {}", renewed.error().to_string());
        return;
    }
    auto became = coordinator.try_become_detector();
    if (!became)
        plugin_log.error("Failed to re-acquire detector role: {}", became.error().to_string());
    else if (*became)
        plugin_log.info("Acquired detector role on retry");
}

} // namespace

// The slot is taken by value, so the coroutine's own share keeps it alive across waits.
asio::awaitable<void> run_heartbeat_loop(std::shared_ptr<const CoordinatorSlot> slot,
                                         std::chrono::milliseconds period) {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        // Sleeping after each pass lets the passes drift by their own length
        // rather than catch up after a slow one.
        timer.expires_after(period);
        std::error_code waited;
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, waited));
        // Only a cancelled wait ends the loop; another error would still lead to a pass.
        if (waited == asio::error::operation_aborted)
            co_return;
        heartbeat_pass(*slot);
    }
}

} // namespace activity_store::plugin
