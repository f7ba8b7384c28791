#pragma once
// The player's completed laps as the page needs them. The simulator advances
// its lap counter as the car crosses the line and its last-lap time a moment
// later; until the new time is there the last lap is reported as unknown, so
// that no reader takes the previous lap's time for the new lap's. A lap is
// announced once, as soon as its time is known (or, for a lap exactly as
// fast as the one before, once the time has settled), with the sector times
// taken from the crossings of the sector lines, each timed from the looks on
// either side of it, when the whole lap was followed. A lap the simulator did
// not time is not announced.

#include "kerbwise/sim_bridge_plugin/live_records.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kerbwise::sim_bridge_plugin {

struct LapObservation {
    std::int32_t lap = 0;
    std::optional<float> last_lap_time; // as the simulator writes it (-1 or 0 for none)
    double session_time = 0.0;
    float lap_pct = 0.0f;
};

class LapTiming {
  public:
    // How much session time the new last-lap time may take to appear; after
    // it, the value as it stands counts (two laps of exactly equal time).
    static constexpr double settle_s = 5.0;

    // `sector_starts`: the lap fractions where sectors 2, 3, … begin.
    std::optional<LapCompleted> observe(const LapObservation& observation,
                                        std::span<const float> sector_starts);

    // The last completed lap's time; none while it is not known yet, or when
    // there is none (the simulator's -1 or 0).
    std::optional<float> last_lap_time() const { return m_reported; }

  private:
    struct Pending {
        std::int32_t lap_number;
        std::optional<float> stale; // the time shown when the counter advanced
        double since;
        std::vector<double> sectors;
    };

    std::vector<double> completed_sectors(double line_time) const;

    std::optional<LapObservation> m_previous;
    std::optional<Pending> m_pending;
    std::optional<float> m_reported;
    // Session times of the crossings of this lap: the line, then each sector line.
    std::vector<std::optional<double>> m_crossings;
};

} // namespace kerbwise::sim_bridge_plugin
