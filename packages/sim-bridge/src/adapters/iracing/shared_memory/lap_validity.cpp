/*
 * Tracks whether the lap in progress and the one before it went off track. Each observed state may
 * first close a lap, and the query combines both marks.
 */
#include "sim_bridge/adapters/iracing/shared_memory/lap_validity.hpp"

namespace sim_bridge::adapters::iracing::shared_memory {

void LapValidity::observe(const SimState& state) {
    auto lap = state.read<std::int32_t>("Lap");
    if (lap && lap != m_lap) {
        if (m_lap)
            m_completed_invalid = m_invalid;
        m_lap = lap;
        m_invalid = false;
    }
    // Checked after the lap change, so an off-track state that opens a lap counts against the new
    // lap.
    if (state.read<std::int32_t>("PlayerTrackSurface") == track_surface_off_track)
        m_invalid = true;
}

bool LapValidity::lap_invalid(std::int32_t lap, std::optional<std::int32_t> last_reported_lap) const {
    if (m_lap != lap)
        return false;
    if (m_invalid)
        return true;
    return m_completed_invalid && last_reported_lap && *last_reported_lap != lap;
}

} // namespace sim_bridge::adapters::iracing::shared_memory
