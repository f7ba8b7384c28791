#include "kerbwise/sim_bridge_plugin/lap_timing.hpp"

#include <cmath>

namespace kerbwise::sim_bridge_plugin {

namespace {

std::optional<float> known(std::optional<float> time) {
    return time && *time > 0.0f ? time : std::nullopt;
}

double whole_milliseconds(double seconds) {
    return std::round(seconds * 1000.0) / 1000.0;
}

// The session time at which the car passed `at`, between two observations.
double crossing(const LapObservation& before, const LapObservation& after, double from, double to,
                double at) {
    double span = to - from;
    double share = span > 0.0 ? (at - from) / span : 1.0;
    return before.session_time + share * (after.session_time - before.session_time);
}

} // namespace

std::vector<double> LapTiming::completed_sectors(double line_time) const {
    std::vector<double> sectors;
    if (m_crossings.size() < 2) // a track without sector lines
        return sectors;
    for (const auto& crossed : m_crossings)
        if (!crossed)
            return {};
    for (std::size_t i = 0; i < m_crossings.size(); ++i) {
        double end = i + 1 < m_crossings.size() ? *m_crossings[i + 1] : line_time;
        sectors.push_back(whole_milliseconds(end - *m_crossings[i]));
    }
    return sectors;
}

std::optional<LapCompleted> LapTiming::observe(const LapObservation& now,
                                               std::span<const float> sector_starts) {
    std::optional<LapCompleted> completed;
    if (!m_previous || now.lap < m_previous->lap || now.session_time < m_previous->session_time) {
        // A first look, or the simulator started over: nothing of a lap was seen.
        m_pending.reset();
        m_crossings.assign(sector_starts.size() + 1, std::nullopt);
    } else if (now.lap > m_previous->lap) {
        // A reader held up may look again only past the line: the sector
        // lines passed since its last look still belong to the lap completed.
        for (std::size_t k = 0; k < sector_starts.size(); ++k)
            if (m_previous->lap_pct < sector_starts[k])
                m_crossings[k + 1] =
                    crossing(*m_previous, now, m_previous->lap_pct, 1.0 + now.lap_pct, sector_starts[k]);
        double line_time = crossing(*m_previous, now, m_previous->lap_pct, 1.0 + now.lap_pct, 1.0);
        m_pending =
            Pending{now.lap - 1, m_previous->last_lap_time, now.session_time, completed_sectors(line_time)};
        m_crossings.assign(sector_starts.size() + 1, std::nullopt);
        m_crossings[0] = line_time;
        for (std::size_t k = 0; k < sector_starts.size(); ++k)
            if (now.lap_pct >= sector_starts[k])
                m_crossings[k + 1] = crossing(*m_previous, now, m_previous->lap_pct, 1.0 + now.lap_pct,
                                              1.0 + sector_starts[k]);
    } else if (now.lap_pct < m_previous->lap_pct) {
        // Backwards on the same lap (a reset, a tow): the sectors are lost.
        m_crossings.assign(sector_starts.size() + 1, std::nullopt);
    } else {
        for (std::size_t k = 0; k < sector_starts.size(); ++k)
            if (m_previous->lap_pct < sector_starts[k] && now.lap_pct >= sector_starts[k])
                m_crossings[k + 1] =
                    crossing(*m_previous, now, m_previous->lap_pct, now.lap_pct, sector_starts[k]);
    }

    if (m_pending) {
        std::optional<float> time = known(now.last_lap_time);
        bool changed = now.last_lap_time != m_pending->stale;
        bool settled = now.session_time - m_pending->since > settle_s;
        if (time && (changed || settled))
            completed = LapCompleted{m_pending->lap_number, *time, std::move(m_pending->sectors)};
        if (completed || settled)
            m_pending.reset();
    }
    m_reported = m_pending ? std::nullopt : known(now.last_lap_time);
    m_previous = now;
    return completed;
}

} // namespace kerbwise::sim_bridge_plugin
