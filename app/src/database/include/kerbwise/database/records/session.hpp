/*
 * Holds a session's identity, its time span and its lap summary, and maps them to JSON and to a
 * row through one field list. The totals and lap times are plain stored values: nothing here
 * derives them from the laps, so whoever changes laps must keep them in step.
 */
#pragma once
// One driving session as the page records it (table sessions).

#include "base/json/fields.hpp"
#include "kerbwise/database/row_rules.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace kerbwise::database {

struct Session {
    std::string id;
    std::string sim;
    std::string track_name;
    std::string car_name;
    std::string session_type;
    // Needs 64 bits: a moment such as 1700000000000 is far above the 32-bit limit of 2147483647.
    std::int64_t started_at = 0; // ms since the epoch
    // Empty when no end has been given; 0 would be a real moment, the epoch itself.
    std::optional<std::int64_t> ended_at;
    std::int32_t total_laps = 0;
    // Empty leaves room for a session without a timed lap.
    std::optional<double> best_lap_time; // seconds
    std::optional<double> average_lap_time;
    std::optional<std::string> conditions; // opaque text
};

constexpr auto record_description(std::type_identity<Session>) {
    using base::json::field;
    return base::json::record<Session>(
        "Session", field<&Session::id>("id").column("id"), field<&Session::sim>("sim").column("sim"),
        field<&Session::track_name>("trackName").column("track_name"),
        field<&Session::car_name>("carName").column("car_name"),
        field<&Session::session_type>("sessionType").column("session_type"),
        field<&Session::started_at>("startedAt").column("started_at"),
        field<&Session::ended_at>("endedAt").column("ended_at"),
        field<&Session::total_laps>("totalLaps").column("total_laps"),
        field<&Session::best_lap_time>("bestLapTime").column("best_lap_time"),
        field<&Session::average_lap_time>("averageLapTime").column("average_lap_time"),
        field<&Session::conditions>("conditions").column("conditions"));
}

constexpr base::sqlite::RowRules row_rules(std::type_identity<Session>) {
    return session_db_rows;
}

} // namespace kerbwise::database
