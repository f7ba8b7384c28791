#pragma once
// One notable moment of a session with its context (table activity_events).
// Every field is required, severity and context included.

#include "base/json/fields.hpp"
#include "kerbwise/database/row_rules.hpp"

#include <cstdint>
#include <string>

namespace kerbwise::database {

struct ActivityEvent {
    std::string id;
    std::string session_id;
    std::int32_t lap_number = 0;
    double track_pct = 0; // 0.0 to 1.0 along the lap
    std::string event_type;
    std::string severity; // info, warning or critical
    std::string description;
    std::string context_json;     // stored and returned unchanged
    std::int64_t recorded_at = 0; // ms since the epoch
};

constexpr auto record_description(std::type_identity<ActivityEvent>) {
    using base::json::field;
    using E = ActivityEvent;
    return base::json::record<E>("ActivityEvent", field<&E::id>("id").column("id"),
                                 field<&E::session_id>("sessionId").column("session_id"),
                                 field<&E::lap_number>("lapNumber").column("lap_number"),
                                 field<&E::track_pct>("trackPct").column("track_pct"),
                                 field<&E::event_type>("eventType").column("event_type"),
                                 field<&E::severity>("severity").column("severity"),
                                 field<&E::description>("description").column("description"),
                                 field<&E::context_json>("contextJson").column("context_json"),
                                 field<&E::recorded_at>("recordedAt").column("recorded_at"));
}

constexpr base::sqlite::RowRules row_rules(std::type_identity<ActivityEvent>) {
    return session_db_rows;
}

} // namespace kerbwise::database
