#pragma once
// The page's records made from one simulator state and what the bridge reads
// of it. Everything here depends on that one state alone; what needs the
// states before it (the last lap's time, fuel per lap, speeds of other cars)
// is the tracker's.

#include "kerbwise/sim_bridge_plugin/live_records.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/sim_state.hpp"
#include "sim_bridge/sim_session_info.hpp"
#include "sim_bridge/sim_standings.hpp"
#include "sim_bridge/sim_telemetry.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace kerbwise::sim_bridge_plugin {

using sim_bridge::adapters::iracing::shared_memory::SimState;

// The simulator's lap total for a session without a lap limit.
inline constexpr std::int32_t unlimited_laps = 32767;
// The steering lock assumed when the state does not give the car's.
inline constexpr float default_steering_lock_rad = 7.85f;
inline constexpr float standard_gravity = 9.80665f;

// "Race", "Qualify", "Practice", "Warmup", "TimeTrial", "Lone", "Testing", "Other".
std::string_view session_type_text(sim_bridge::SessionKind kind);

// The flag as the page names it. Checkered and red come first; the
// simulator's full-course caution bits give "fullCourseYellow"; then the
// bridge's flag: "yellow" (waving or not), "green", "white", "blue",
// "tenToGo", "oneLapToGreen", "greenHeld"; no flag gives "".
std::string_view flag_text(std::uint32_t session_flags);

// "A 3.45": the letter and the rating; an unreadable rating gives none.
struct ParsedLicence {
    std::string level;
    std::optional<float> safety_rating;
};
ParsedLicence parse_licence(std::string_view lic_string);

LiveSession live_session(const SimState& state, const sim_bridge::SimSessionInfo& info,
                         const sim_bridge::SimStandings& standings);

// Everything but fuelPerLap and lastLapTime, which the tracker fills in.
LiveTelemetry live_telemetry(const SimState& state, const sim_bridge::SimTelemetry& telemetry);

ExtendedTelemetryPart extended_telemetry(const SimState& state, const sim_bridge::SimTelemetry& telemetry,
                                         const sim_bridge::SimSessionInfo& info);

// Standings with the intervals between cars; speeds are the tracker's.
LiveStandings live_standings(const SimState& state, const sim_bridge::SimStandings& standings,
                             const sim_bridge::SimTelemetry& telemetry);

LiveExtras live_extras(const SimState& state);

} // namespace kerbwise::sim_bridge_plugin
