#pragma once
// The background task that keeps the detector election going for the whole
// life of the desktop process: every period (5 seconds) it renews this
// instance's lease or, without the role, tries to take it.
//
// A pass runs its statements synchronously while it holds the coordinator
// slot's read lock; under a busy database that occupies its thread for up to
// the connection's busy timeout, so the runtime needs other threads for
// everything else.

#include "activity_store/plugin/activity_store_state.hpp"

#include <asio/awaitable.hpp>
#include <chrono>
#include <memory>

namespace activity_store::plugin {

inline constexpr std::chrono::milliseconds heartbeat_period{5000};

// Sleeps first, then runs a pass, for ever: an empty slot does nothing;
// otherwise the holder renews ("Heartbeat failed: {e}" on failure) and a
// non-holder tries ("Acquired detector role on retry" on success, "Failed to
// re-acquire detector role: {e}" on failure). No outcome ends or hastens
// the loop; it ends only when its executor's context goes away.
asio::awaitable<void> run_heartbeat_loop(std::shared_ptr<const CoordinatorSlot> slot,
                                         std::chrono::milliseconds period = heartbeat_period);

} // namespace activity_store::plugin
