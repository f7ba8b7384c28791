#pragma once
// Turns the simulator's successive states into what the page reads: the
// answers of one state, and a completed lap when one is announced. It keeps
// what needs more than one state (the last lap, fuel per lap, other cars'
// speeds, the lap-validity verdict handed out) and starts over with a new
// session.

#include "kerbwise/sim_bridge_plugin/car_speeds.hpp"
#include "kerbwise/sim_bridge_plugin/fuel_per_lap.hpp"
#include "kerbwise/sim_bridge_plugin/lap_timing.hpp"
#include "kerbwise/sim_bridge_plugin/live_records.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/iracing_backend.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace kerbwise::sim_bridge_plugin {

struct LiveSample {
    LiveData data;
    std::optional<LapCompleted> lap; // announced by this state
};

class LiveTracker {
  public:
    // `shared` holds a state.
    LiveSample sample(const sim_bridge::adapters::iracing::shared_memory::IRacingSharedState& shared);

  private:
    struct SessionKey {
        std::int32_t session_num;
        std::string track;
        std::optional<std::int64_t> subsession;
        friend bool operator==(const SessionKey&, const SessionKey&) = default;
    };

    std::optional<SessionKey> m_session;
    std::optional<std::int32_t> m_reported_lap;
    std::optional<std::int32_t> m_lap;
    LapTiming m_lap_timing;
    FuelPerLap m_fuel;
    CarSpeeds m_speeds;
};

} // namespace kerbwise::sim_bridge_plugin
