/*
 * Maps a lap between JSON, memory and its table row: the field list pairs each member with a JSON
 * key and a column, and the row rules settle how the stored flag is read back.
 */
#pragma once
// One completed lap (table laps).

#include "base/json/fields.hpp"
#include "kerbwise/database/row_rules.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace kerbwise::database {

struct Lap {
    std::string id;
    std::string session_id;
    std::int32_t lap_number = 0;
    double lap_time = 0;                // seconds
    std::optional<std::string> sectors; // JSON array text, opaque
    // Only a stored 1 reads back as true: a stored 2 gives false, and NULL fails the row.
    bool valid = false;                 // stored as 1 or 0
    // Empty keeps an unmeasured lap apart from one that used 0 fuel.
    std::optional<double> fuel_used;
    std::optional<std::string> tire_wear;
    std::int64_t recorded_at = 0; // ms since the epoch
};

constexpr auto record_description(std::type_identity<Lap>) {
    using base::json::field;
    return base::json::record<Lap>(
        "Lap", field<&Lap::id>("id").column("id"), field<&Lap::session_id>("sessionId").column("session_id"),
        field<&Lap::lap_number>("lapNumber").column("lap_number"),
        field<&Lap::lap_time>("lapTime").column("lap_time"),
        field<&Lap::sectors>("sectors").column("sectors"), field<&Lap::valid>("valid").column("valid"),
        field<&Lap::fuel_used>("fuelUsed").column("fuel_used"),
        field<&Lap::tire_wear>("tireWear").column("tire_wear"),
        field<&Lap::recorded_at>("recordedAt").column("recorded_at"));
}

// Found by the record type, so the choice holds wherever a Lap is read from a row.
constexpr base::sqlite::RowRules row_rules(std::type_identity<Lap>) {
    return session_db_rows;
}

} // namespace kerbwise::database
