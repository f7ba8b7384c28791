/*
 * Describes a lap once for both of its outside forms: record_description ties each member to a
 * JSON key and a column name, and row_rules gives it the same storage rules as the other stored
 * records. Both functions take an empty type_identity tag, so argument-dependent lookup can pick
 * the overload for this type without a LapTime at hand. LapStats holds the figures drawn from such
 * laps.
 */
#pragma once
// One lap of a session with its sector times and flags. One row of
// `lap_times`, at most one per session and lap number.

#include "activity_store/db/row_rules.hpp"
#include "base/json/fields.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace activity_store {

struct LapTime {
    std::string id;
    std::string session_id;
    std::int32_t lap_number = 0;
    // Empty means that no time is known, which is not the same as 0: the best lap is sought among
    // the valid laps that have a time, so a 0 there would count as a real time.
    std::optional<double> lap_time; // seconds
    std::optional<double> sector1;
    std::optional<double> sector2;
    std::optional<double> sector3;
    bool is_valid = false;
    std::optional<std::int32_t> position;
    std::optional<std::int32_t> class_position;
    std::optional<double> fuel_at_start;
    std::optional<std::string> tire_compound;
    bool pitted = false;
    bool is_out_lap = false; // the page's laps leave it out: false
    std::int32_t incident_count = 0;
    std::optional<std::string> flags;
    std::optional<std::int64_t> replay_frame_start;
    std::optional<std::int64_t> replay_frame_end;
    std::optional<std::string> completed_at; // RFC 3339 text
    std::optional<std::string> metadata;     // opaque JSON text

    bool operator==(const LapTime&) const = default;
};

constexpr auto record_description(std::type_identity<LapTime>) {
    using base::json::field;
    using base::json::Presence;
    using L = LapTime;
    // A member missing from this list still takes part in operator== but has no key or column, so
    // a new member needs an entry here too. Only isOutLap and incidentCount are marked
    // DefaultWhenAbsent: JSON without them gives false and 0, the initialisers above.
    return base::json::record<L>(
        "LapTime", field<&L::id>("id").column("id"), field<&L::session_id>("sessionId").column("session_id"),
        field<&L::lap_number>("lapNumber").column("lap_number"),
        field<&L::lap_time>("lapTime").column("lap_time"), field<&L::sector1>("sector1").column("sector1"),
        field<&L::sector2>("sector2").column("sector2"), field<&L::sector3>("sector3").column("sector3"),
        field<&L::is_valid>("isValid").column("is_valid"), field<&L::position>("position").column("position"),
        field<&L::class_position>("classPosition").column("class_position"),
        field<&L::fuel_at_start>("fuelAtStart").column("fuel_at_start"),
        field<&L::tire_compound>("tireCompound").column("tire_compound"),
        field<&L::pitted>("pitted").column("pitted"),
        field<&L::is_out_lap>("isOutLap", Presence::DefaultWhenAbsent).column("is_out_lap"),
        field<&L::incident_count>("incidentCount", Presence::DefaultWhenAbsent).column("incident_count"),
        field<&L::flags>("flags").column("flags"),
        field<&L::replay_frame_start>("replayFrameStart").column("replay_frame_start"),
        field<&L::replay_frame_end>("replayFrameEnd").column("replay_frame_end"),
        field<&L::completed_at>("completedAt").column("completed_at"),
        field<&L::metadata>("metadata").column("metadata"));
}

constexpr base::sqlite::RowRules row_rules(std::type_identity<LapTime>) {
    return db::store_rows;
}

} // namespace activity_store
