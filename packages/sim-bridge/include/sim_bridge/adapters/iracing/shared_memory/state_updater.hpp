#pragma once
// The state updater: one per successful connect, it takes every new state
// from the reader into the shared slot and notices when the simulator is
// gone.

#include "sim_bridge/adapters/iracing/shared_memory/iracing_backend.hpp"

#include <atomic>
#include <memory>
#include <stop_token>

namespace sim_bridge::adapters::iracing::shared_memory {

// Runs until the simulator is gone (then logs it, clears `connected` and the
// state) or `stop` is requested (then ends quietly).
void run_state_updater(std::stop_token stop, std::shared_ptr<ClientSlot> client,
                       std::shared_ptr<SharedStateSlot> shared, std::shared_ptr<std::atomic<bool>> connected,
                       IRacingTiming timing);

// Copies the replay and camera variables the state has into `replay`, in the
// simulator's order; a missing or differently typed one leaves its field.
void update_replay(IRacingReplayState& replay, const SimState& state);

} // namespace sim_bridge::adapters::iracing::shared_memory
