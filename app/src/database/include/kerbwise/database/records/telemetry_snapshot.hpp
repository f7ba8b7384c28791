/*
 * Carries one telemetry sample from JSON to its table row by way of a single field list. All
 * members are plain values, none optional, so a sample has no way to mark a single reading as
 * missing.
 */
#pragma once
// One sample of the player's car (table telemetry_snapshots); written only,
// never read back. Values are stored as the caller sends them.

#include "base/json/fields.hpp"
#include "kerbwise/database/row_rules.hpp"

#include <cstdint>
#include <string>

namespace kerbwise::database {

struct TelemetrySnapshot {
    std::string id;
    std::string session_id;
    std::int32_t lap_number = 0;
    // This and the readings below have no unit conversion or range check, so their scale is
    // whatever the caller uses.
    double lap_distance = 0;
    double speed = 0;
    double throttle = 0;
    double brake = 0;
    double steering = 0;
    // Signed, so negative gears fit.
    std::int32_t gear = 0;
    double rpm = 0;
    // An empty text is still a text, not NULL.
    std::string tire_temps; // required although the column takes NULL
    std::int64_t recorded_at = 0;
};

constexpr auto record_description(std::type_identity<TelemetrySnapshot>) {
    using base::json::field;
    using S = TelemetrySnapshot;
    return base::json::record<S>(
        "TelemetrySnapshot", field<&S::id>("id").column("id"),
        field<&S::session_id>("sessionId").column("session_id"),
        field<&S::lap_number>("lapNumber").column("lap_number"),
        field<&S::lap_distance>("lapDistance").column("lap_distance"),
        field<&S::speed>("speed").column("speed"), field<&S::throttle>("throttle").column("throttle"),
        field<&S::brake>("brake").column("brake"), field<&S::steering>("steering").column("steering"),
        field<&S::gear>("gear").column("gear"), field<&S::rpm>("rpm").column("rpm"),
        field<&S::tire_temps>("tireTemps").column("tire_temps"),
        field<&S::recorded_at>("recordedAt").column("recorded_at"));
}

// With no bool among the fields, the flag rule has nothing to act on here; the wording of column
// failures is what remains.
constexpr base::sqlite::RowRules row_rules(std::type_identity<TelemetrySnapshot>) {
    return session_db_rows;
}

} // namespace kerbwise::database
