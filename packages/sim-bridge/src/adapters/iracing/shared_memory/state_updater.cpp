/*
 * Feeds the shared state from the simulator until a stop is requested or the connection is lost.
 * Each round waits for a new state under the client lock, then takes the shared lock to publish
 * it, so readers holding that lock see the replay fields, lap validity and sim_state change
 * together. Code that needs both locks must take the client lock first, as here, to avoid a
 * deadlock.
 */
#include "sim_bridge/adapters/iracing/shared_memory/state_updater.hpp"

#include "base/sleep.hpp"
#include "shared_memory_log.hpp"

namespace sim_bridge::adapters::iracing::shared_memory {

// A variable that is absent leaves its field at the last known value.
void update_replay(IRacingReplayState& replay, const SimState& state) {
    if (auto frame = state.read<std::int32_t>("ReplayFrameNum"))
        replay.replay_frame = *frame;
    if (auto end = state.read<std::int32_t>("ReplayFrameNumEnd"))
        replay.replay_frame_end = *end;
    if (auto time = state.read<double>("SessionTime"))
        replay.session_time = *time;
    if (auto speed = state.read<std::int32_t>("ReplayPlaySpeed")) {
        replay.play_speed = static_cast<float>(*speed);
        // Any speed but 0 counts as playing, negative ones included.
        replay.playing = *speed != 0;
    }
    if (auto group = state.read<std::int32_t>("CamGroupNumber"))
        replay.cam_group = *group;
    if (auto car = state.read<std::int32_t>("CamCarIdx"))
        replay.cam_car_idx = *car;
}

void run_state_updater(std::stop_token stop, std::shared_ptr<ClientSlot> client,
                       std::shared_ptr<SharedStateSlot> shared, std::shared_ptr<std::atomic<bool>> connected,
                       std::chrono::milliseconds pause) {
    while (true) {
        std::unique_lock client_lock(client->lock);
        auto state = client->client.wait_for_next_state(stop);
        // Tested before the empty state, so that a requested stop is not reported as a lost
        // connection.
        if (stop.stop_requested())
            return;
        if (!state) {
            shared_memory_log.warn("iRacing connection lost - sim state returned None");
            connected->store(false);
            {
                std::unique_lock shared_lock(shared->lock);
                shared->state.sim_state.reset();
            }
            client_lock.unlock();
            shared_memory_log.debug("State updater task exiting");
            return;
        }
        {
            std::unique_lock shared_lock(shared->lock);
            // This call and the next read *state, so both must come before the move.
            update_replay(shared->state.replay, *state);
            shared->state.lap_validity.observe(*state);
            shared->state.sim_state = std::move(state);
        }
        if (!base::sleep_for(pause, stop))
            return;
    }
}

} // namespace sim_bridge::adapters::iracing::shared_memory
