#pragma once
// Speeds of the other cars, which the simulator does not publish: the
// distance each car covered along the lap over at least half a second of
// session time, in km/h.

#include "sim_bridge/sim_standings.hpp"

#include <cstdint>
#include <map>
#include <span>

namespace kerbwise::sim_bridge_plugin {

class CarSpeeds {
  public:
    static constexpr double window_s = 0.5;

    void observe(double session_time, std::span<const sim_bridge::SimStandingEntry> entries,
                 float track_length_m);

    // 0 for a car not yet measured.
    float speed_kph(std::int32_t car_idx) const;

  private:
    double m_since = 0.0;
    std::map<std::int32_t, float> m_from; // lap fraction per car at m_since
    std::map<std::int32_t, float> m_speeds;
};

} // namespace kerbwise::sim_bridge_plugin
