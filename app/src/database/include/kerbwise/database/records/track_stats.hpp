#pragma once
// The driver's history at the tracks whose name contains a text.

#include "base/json/fields.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace kerbwise::database {

struct TrackStats {
    std::string track_name; // the text asked for, unchanged
    std::int32_t total_sessions = 0;
    std::int32_t total_laps = 0;
    std::optional<double> best_lap_time; // valid laps only
    std::optional<double> average_lap_time;
    std::optional<std::string> most_used_car;
};

constexpr auto record_description(std::type_identity<TrackStats>) {
    using base::json::field;
    using T = TrackStats;
    return base::json::record<T>(
        "TrackStats", field<&T::track_name>("trackName"), field<&T::total_sessions>("totalSessions"),
        field<&T::total_laps>("totalLaps"), field<&T::best_lap_time>("bestLapTime"),
        field<&T::average_lap_time>("averageLapTime"), field<&T::most_used_car>("mostUsedCar"));
}

} // namespace kerbwise::database
