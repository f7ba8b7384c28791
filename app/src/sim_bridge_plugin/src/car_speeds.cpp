/*
 * Estimates each car's speed from how far round the lap it moved between two looks at least
 * window_s apart. observe keeps the positions that opened the current window and works out new
 * speeds once it closes; speed_kph serves those until the next window closes, and 0 for a car
 * without one.
 */
#include "kerbwise/sim_bridge_plugin/car_speeds.hpp"

namespace kerbwise::sim_bridge_plugin {

void CarSpeeds::observe(double session_time, std::span<const sim_bridge::SimStandingEntry> entries,
                        float track_length_m) {
    bool first = m_from.empty() || session_time < m_since;
    if (!first && session_time - m_since < window_s)
        return;
    if (!first) {
        double elapsed = session_time - m_since;
        m_speeds.clear();
        for (const auto& entry : entries) {
            auto from = m_from.find(entry.car_idx);
            if (from == m_from.end() || from->second < 0.0f || entry.lap_dist_pct < 0.0f)
                continue; // not on track at one of the two moments
            double covered = entry.lap_dist_pct - from->second;
            // From 0.99 to 0.01 gives -0.98, hence 0.02 of a lap: 100 m on a 5000 m track.
            if (covered < -0.5)
                covered += 1.0; // crossed the line
            if (covered < 0.0 || covered > 0.5)
                continue;
            m_speeds[entry.car_idx] = static_cast<float>(covered * track_length_m / elapsed * 3.6);
        }
    }
    m_since = session_time;
    m_from.clear();
    for (const auto& entry : entries)
        m_from[entry.car_idx] = entry.lap_dist_pct;
}

float CarSpeeds::speed_kph(std::int32_t car_idx) const {
    auto found = m_speeds.find(car_idx);
    return found == m_speeds.end() ? 0.0f : found->second;
}

} // namespace kerbwise::sim_bridge_plugin
