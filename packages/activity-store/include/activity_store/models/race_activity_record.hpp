#pragma once
// One detected activity of a session (an incident, a position change, a pit
// stop, a flag, a lap). One row of `activities`.

#include "activity_store/db/row_rules.hpp"
#include "activity_store/models/activity_source.hpp"
#include "base/json/fields.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace activity_store {

struct RaceActivityRecord {
    std::string id; // unique in the database; both producers begin it with "act_"
    std::string session_id;
    std::string category;       // "incident", "position", "lap", "pit", "flag", "other"
    std::string activity_type;  // "pit_entry", "overtake", "yellow_flag", …
    std::int64_t timestamp = 0; // Unix milliseconds of recording
    double session_time = 0;    // seconds of the simulator's session clock
    std::int32_t lap = 0;
    std::optional<double> track_position; // fraction of the lap, 0 to 1
    std::optional<std::int64_t> replay_frame;
    std::string description;
    std::int32_t importance = 0; // higher is more important
    bool involves_player = false;
    ActivitySource source = ActivitySource::Import;
    std::string data; // JSON text of the details, stored and returned unchanged

    bool operator==(const RaceActivityRecord&) const = default;
};

constexpr auto record_description(std::type_identity<RaceActivityRecord>) {
    using base::json::field;
    using A = RaceActivityRecord;
    return base::json::record<A>(
        "RaceActivityRecord", field<&A::id>("id").column("id"),
        field<&A::session_id>("sessionId").column("session_id"),
        field<&A::category>("category").column("category"),
        field<&A::activity_type>("activityType").column("activity_type"),
        field<&A::timestamp>("timestamp").column("timestamp"),
        field<&A::session_time>("sessionTime").column("session_time"), field<&A::lap>("lap").column("lap"),
        field<&A::track_position>("trackPosition").column("track_position"),
        field<&A::replay_frame>("replayFrame").column("replay_frame"),
        field<&A::description>("description").column("description"),
        field<&A::importance>("importance").column("importance"),
        field<&A::involves_player>("involvesPlayer").column("involves_player"),
        field<&A::source>("source").column("source"), field<&A::data>("data").column("data"));
}

constexpr base::sqlite::RowRules row_rules(std::type_identity<RaceActivityRecord>) {
    return db::store_rows;
}

} // namespace activity_store
