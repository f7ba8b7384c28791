#pragma once
// The state updater: one per successful connect, it takes every new state
// from the reader into the shared slot and notices when the simulator is
// gone. After each state it pauses, then waits for the simulator's next tick
// (on the data-valid event, or polling at the tick rate when there is none),
// so it never spins and never queues: the ticks of the pause are skipped and
// the next look takes the newest.

#include "sim_bridge/adapters/iracing/shared_memory/iracing_backend.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <stop_token>

namespace sim_bridge::adapters::iracing::shared_memory {

// Runs until the simulator is gone (then logs it, clears `connected` and the
// state) or `stop` is requested (then ends quietly).
void run_state_updater(std::stop_token stop, std::shared_ptr<ClientSlot> client,
                       std::shared_ptr<SharedStateSlot> shared, std::shared_ptr<std::atomic<bool>> connected,
                       std::chrono::milliseconds pause);

// Copies the replay and camera variables the state has into `replay`, in the
// simulator's order; a missing or differently typed one leaves its field.
void update_replay(IRacingReplayState& replay, const SimState& state);

} // namespace sim_bridge::adapters::iracing::shared_memory
