#pragma once
// The activity counts of one session.

#include "base/json/fields.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace activity_store {

// A stored text and how many activities carry it; written as ["text", count].
using CountPair = std::pair<std::string, std::int32_t>;

struct SessionStats {
    std::string session_id;
    std::int32_t total_activities = 0;
    std::vector<CountPair> activities_by_category; // in the order the grouped count returns
    std::vector<CountPair> activities_by_source;   // stored source texts, as they are
    std::int32_t total_laps = 0;                   // the highest lap among the activities
    std::int32_t incidents = 0;
    std::int32_t position_changes = 0;

    bool operator==(const SessionStats&) const = default;
};

constexpr auto record_description(std::type_identity<SessionStats>) {
    using base::json::field;
    using S = SessionStats;
    return base::json::record<S>(
        "SessionStats", field<&S::session_id>("sessionId"), field<&S::total_activities>("totalActivities"),
        field<&S::activities_by_category>("activitiesByCategory"),
        field<&S::activities_by_source>("activitiesBySource"), field<&S::total_laps>("totalLaps"),
        field<&S::incidents>("incidents"), field<&S::position_changes>("positionChanges"));
}

} // namespace activity_store
