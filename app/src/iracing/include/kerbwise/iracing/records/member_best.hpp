#pragma once
// A member's best lap with one car on one track. Lap times are in
// ten-thousandths of a second.

#include "base/json/fields.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace kerbwise::iracing {

struct MemberBest {
    std::int32_t track_id = 0;
    std::string track_name;
    std::int32_t car_id = 0;
    std::string car_name;
    std::int64_t best_lap_time = 0;
    std::optional<std::int64_t> best_qualify_time;
    std::optional<std::int64_t> best_race_lap_time;
    std::string event_date; // as the service writes it
};

constexpr auto record_description(std::type_identity<MemberBest>) {
    using R = MemberBest;
    using base::json::field;
    return base::json::record<R>(
        "MemberBest", field<&R::track_id>("trackId"), field<&R::track_name>("trackName"),
        field<&R::car_id>("carId"), field<&R::car_name>("carName"), field<&R::best_lap_time>("bestLapTime"),
        field<&R::best_qualify_time>("bestQualifyTime"), field<&R::best_race_lap_time>("bestRaceLapTime"),
        field<&R::event_date>("eventDate"));
}

} // namespace kerbwise::iracing
