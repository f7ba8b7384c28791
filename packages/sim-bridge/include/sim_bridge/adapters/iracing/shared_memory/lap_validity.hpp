#pragma once
// Whether the player's laps still count. The simulator has no variable for
// it: a lap no longer counts once the car was off track (PlayerTrackSurface
// 0) during it. Followed across the states the updater takes.

#include "sim_bridge/adapters/iracing/shared_memory/sim_state.hpp"

#include <cstdint>
#include <optional>

namespace sim_bridge::adapters::iracing::shared_memory {

inline constexpr std::int32_t track_surface_off_track = 0;

class LapValidity {
  public:
    // Takes the lap number and track surface of the next state.
    void observe(const SimState& state);

    // The flag for a snapshot of `lap`: true while the lap in progress has
    // been invalidated, and also for the first snapshot of a new lap handed
    // out when the lap just completed was invalid. The detector judges a lap
    // on the snapshot in which the lap number has advanced, so the verdict on
    // the completed lap must still be there. `last_reported_lap` is the lap
    // of the previous snapshot handed out, if any.
    bool lap_invalid(std::int32_t lap, std::optional<std::int32_t> last_reported_lap) const;

  private:
    std::optional<std::int32_t> m_lap;
    bool m_invalid = false;
    bool m_completed_invalid = false;
};

} // namespace sim_bridge::adapters::iracing::shared_memory
