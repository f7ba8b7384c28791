#pragma once
// The session-information record read from one simulator state, and the
// readings of the session text that the telemetry snapshot shares.

#include "sim_bridge/adapters/iracing/shared_memory/sim_state.hpp"
#include "sim_bridge/sim_session_info.hpp"

#include <cstdint>
#include <string_view>

namespace sim_bridge::adapters::iracing::shared_memory {

// The first set bit in the order checkered, red, yellow waving, yellow,
// green, white, blue, ten to go, one lap to green, green held.
FlagState flag_state_from_session_flags(std::uint32_t flags);

// The first keyword found in the lower-cased name: "race"; "qualify",
// "qual"; "practice", "open"; "warmup", "warm"; "time trial", "timetrial";
// "lone"; "offline", "testing". Otherwise Other.
SessionKind session_kind_from_name(std::string_view name);

// WeekendInfo → WeekendOptions → IncidentLimit as written: an optional sign
// and digits within 32 bits, else 0 ("unlimited" gives 0).
std::int32_t incident_limit(const YamlValue& session_info);

// WeekendInfo → TrackLength ("5.51 km"): the first piece of the text, in
// kilometres, as metres; the unit is not read. 0 when missing or not a number.
float track_length_m(const YamlValue& session_info);

SimSessionInfo read_session_info(const SimState& state);

} // namespace sim_bridge::adapters::iracing::shared_memory
