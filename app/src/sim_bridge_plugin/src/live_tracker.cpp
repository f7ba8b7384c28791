/*
 * Turns one shared state into a complete sample by adding what a single look can't show. The
 * bridge's readers parse the state, then the lap timing, fuel and speed trackers observe it, and
 * last the mapping builds the records and the trackers' results are put in. The trackers live from
 * call to call and start afresh when the session changes, so samples must arrive in order.
 */
#include "kerbwise/sim_bridge_plugin/live_tracker.hpp"

#include "kerbwise/sim_bridge_plugin/live_mapping.hpp"
#include "sim_bridge/adapters/iracing/iracing_timing.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/session_info_query.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/standings_query.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/telemetry_query.hpp"

#include <algorithm>

namespace kerbwise::sim_bridge_plugin {

namespace {

namespace shm = sim_bridge::adapters::iracing::shared_memory;

// Where sectors 2, 3, … begin: SplitTimeInfo → Sectors → SectorStartPct.
std::vector<float> sector_starts(const SimState& state) {
    // A start at 0 is left out because the lap timing handles the line itself: 0, 0.33 and 0.66
    // give 0.33 and 0.66. It also expects them in rising order.
    std::vector<float> starts;
    if (const auto* sectors = state.session_info().find_path({"SplitTimeInfo", "Sectors"}))
        for (const auto& sector : sectors->items())
            if (const auto* start = sector.find("SectorStartPct"); start && start->number())
                if (*start->number() > 0.0 && *start->number() < 1.0)
                    starts.push_back(static_cast<float>(*start->number()));
    std::sort(starts.begin(), starts.end());
    return starts;
}

} // namespace

LiveSample LiveTracker::sample(const shm::IRacingSharedState& shared) {
    const SimState& state = *shared.sim_state;
    std::uint64_t now_ms = sim_bridge::adapters::iracing::wall_clock_ms();
    sim_bridge::SimTelemetry telemetry = shm::read_telemetry(state, now_ms);
    // Needs the lap of the previous sample, so m_reported_lap is replaced only afterwards.
    telemetry.lap_invalid = shared.lap_validity.lap_invalid(telemetry.lap, m_reported_lap);
    m_reported_lap = telemetry.lap;
    sim_bridge::SimSessionInfo info = shm::read_session_info(state);
    sim_bridge::SimStandings standings = shm::read_standings(state, now_ms);

    LiveSample sample;
    sample.data.extras = live_extras(state);
    SessionKey key{state.read<std::int32_t>("SessionNum").value_or(0), info.track_name,
                   sample.data.extras.subsession_id};
    // Clearing m_lap as well keeps the new session's first look from counting as a lap advance.
    if (m_session != key) {
        m_session = key;
        m_lap.reset();
        m_lap_timing = LapTiming();
        m_fuel = FuelPerLap();
        m_speeds = CarSpeeds();
    }

    // Compared before m_lap is overwritten; the fuel tracker closes its lap on this.
    bool lap_advanced = m_lap && telemetry.lap > *m_lap;
    m_lap = telemetry.lap;
    auto last_lap = state.read<float>("LapLastLapTime");
    sample.lap = m_lap_timing.observe(
        {telemetry.lap, last_lap, telemetry.session_time, telemetry.lap_dist_pct}, sector_starts(state));
    m_fuel.observe(lap_advanced, telemetry.fuel_level, telemetry.on_pit_road || telemetry.in_pits);
    m_speeds.observe(telemetry.session_time, standings.entries, info.track_length_m);

    sample.data.session = live_session(state, info, standings);
    sample.data.telemetry = live_telemetry(state, telemetry);
    // Taken from the timing rather than the raw variable, which can still show the previous lap's
    // time just after the line.
    sample.data.telemetry.last_lap_time = m_lap_timing.last_lap_time();
    sample.data.telemetry.fuel_per_lap = m_fuel.per_lap();
    sample.data.extended = extended_telemetry(state, telemetry, info);
    sample.data.standings = live_standings(state, standings, telemetry);
    // The player's speed is measured; the others' are estimated from their positions.
    for (auto& row : sample.data.standings.standings)
        row.speed =
            standings.player_car_idx == row.car_idx ? telemetry.speed_kmh : m_speeds.speed_kph(row.car_idx);
    return sample;
}

} // namespace kerbwise::sim_bridge_plugin
