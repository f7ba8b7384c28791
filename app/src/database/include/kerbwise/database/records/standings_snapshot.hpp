#pragma once
// The standings of the whole field at one lap, as one opaque JSON text
// (table standings_snapshots).

#include "base/json/fields.hpp"
#include "kerbwise/database/row_rules.hpp"

#include <cstdint>
#include <string>

namespace kerbwise::database {

struct StandingsSnapshot {
    std::string id;
    std::string session_id;
    std::int32_t lap_number = 0;
    std::string standings_json; // stored and returned unchanged
    std::int64_t recorded_at = 0;
};

constexpr auto record_description(std::type_identity<StandingsSnapshot>) {
    using base::json::field;
    using S = StandingsSnapshot;
    return base::json::record<S>("StandingsSnapshot", field<&S::id>("id").column("id"),
                                 field<&S::session_id>("sessionId").column("session_id"),
                                 field<&S::lap_number>("lapNumber").column("lap_number"),
                                 field<&S::standings_json>("standingsJson").column("standings_json"),
                                 field<&S::recorded_at>("recordedAt").column("recorded_at"));
}

constexpr base::sqlite::RowRules row_rules(std::type_identity<StandingsSnapshot>) {
    return session_db_rows;
}

} // namespace kerbwise::database
