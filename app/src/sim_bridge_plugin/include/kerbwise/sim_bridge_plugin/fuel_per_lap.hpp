#pragma once
// Fuel used per lap, which the simulator does not publish: the mean of the
// last few laps that were seen whole, from line to line, without a visit to
// pit road and without refuelling. None until one such lap is done.

#include <cstddef>
#include <deque>
#include <optional>

namespace kerbwise::sim_bridge_plugin {

class FuelPerLap {
  public:
    static constexpr std::size_t laps_counted = 5;

    // `lap_advanced`: this observation is the first of a new lap.
    void observe(bool lap_advanced, float fuel_liters, bool in_pit_lane);

    std::optional<float> per_lap() const;

  private:
    std::optional<float> m_lap_start; // fuel at the line; none while the lap was not seen from its start
    bool m_clean = false;
    std::optional<float> m_last;
    std::deque<float> m_used;
};

} // namespace kerbwise::sim_bridge_plugin
