/*
 * Ties an incident to both its JSON form and its table row through one field list. Generic code
 * asks for the list and the row rules by type, so the struct itself carries no conversion or
 * checking code.
 */
#pragma once
// One on-track incident (table incidents).

#include "base/json/fields.hpp"
#include "kerbwise/database/row_rules.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace kerbwise::database {

struct Incident {
    std::string id;
    std::string session_id;
    std::int32_t lap_number = 0;
    std::string incident_type;                  // contact, off_track, …
    // Empty is distinct from an empty name.
    std::optional<std::string> involved_driver; // the other driver, if any
    // Empty means no position was given, which a plain 0.0 could not express.
    std::optional<double> track_position;
    std::int64_t recorded_at = 0; // ms since the epoch
};

constexpr auto record_description(std::type_identity<Incident>) {
    using base::json::field;
    using I = Incident;
    // A new member needs an entry here too: without one it gets neither a JSON key nor a column.
    return base::json::record<I>("Incident", field<&I::id>("id").column("id"),
                                 field<&I::session_id>("sessionId").column("session_id"),
                                 field<&I::lap_number>("lapNumber").column("lap_number"),
                                 field<&I::incident_type>("incidentType").column("incident_type"),
                                 field<&I::involved_driver>("involvedDriver").column("involved_driver"),
                                 field<&I::track_position>("trackPosition").column("track_position"),
                                 field<&I::recorded_at>("recordedAt").column("recorded_at"));
}

constexpr base::sqlite::RowRules row_rules(std::type_identity<Incident>) {
    return session_db_rows;
}

} // namespace kerbwise::database
