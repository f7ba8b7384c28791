/*
 * Averages the fuel burnt over the latest clean laps. A lap counts when it was seen from line to
 * line, away from the pit lane and without a refuel.
 */
#include "kerbwise/sim_bridge_plugin/fuel_per_lap.hpp"

#include <numeric>

namespace kerbwise::sim_bridge_plugin {

namespace {
// A rise in fuel beyond the gauge's wobble is a refuel.
constexpr float refuel_liters = 0.05f;
} // namespace

void FuelPerLap::observe(bool lap_advanced, float fuel_liters, bool in_pit_lane) {
    if (in_pit_lane || (m_last && fuel_liters > *m_last + refuel_liters))
        m_clean = false;
    m_last = fuel_liters;
    if (!lap_advanced)
        return;
    // Starting a lap with 50.0 l and ending it with 47.5 l adds 2.5; a first, partial lap has no
    // start value.
    if (m_lap_start && m_clean && *m_lap_start > fuel_liters) {
        m_used.push_back(*m_lap_start - fuel_liters);
        if (m_used.size() > laps_counted)
            m_used.pop_front();
    }
    m_lap_start = fuel_liters;
    m_clean = !in_pit_lane;
}

std::optional<float> FuelPerLap::per_lap() const {
    if (m_used.empty())
        return std::nullopt;
    return std::accumulate(m_used.begin(), m_used.end(), 0.0f) / static_cast<float>(m_used.size());
}

} // namespace kerbwise::sim_bridge_plugin
