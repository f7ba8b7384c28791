/*
 * Carries one race from the service's answer to the page: decode_as reads an array of these
 * records strictly and writes it back out under the same keys, so a single entry that does not fit
 * refuses the whole list.
 */
#pragma once
// One of a member's recent races.

#include "base/json/fields.hpp"

#include <cstdint>
#include <string>

namespace kerbwise::iracing {

struct RecentRace {
    std::int64_t subsession_id = 0;
    std::int64_t season_id = 0;
    std::string series_name;
    std::string track_name;
    std::string car_name;
    std::int32_t start_position = 0;
    std::int32_t finish_position = 0;
    std::int32_t incidents = 0;
    std::int32_t laps_complete = 0;
    std::int32_t laps_led = 0;
    std::int32_t strength_of_field = 0;
    // Signed, and passed on as the service gives it; nothing here derives it from new_irating or
    // checks the two against each other.
    std::int32_t irating_change = 0; // negative for a loss
    std::int32_t new_irating = 0;
    std::string session_start_time; // as the service writes it
    std::string winner_name;
};

// Ties each member to its JSON key for reading and writing alike. The spelling is not mechanical:
// irating_change is "iRatingChange" and new_irating is "newIRating", with a capital R.
constexpr auto record_description(std::type_identity<RecentRace>) {
    using R = RecentRace;
    using base::json::field;
    return base::json::record<R>(
        "RecentRace", field<&R::subsession_id>("subsessionId"), field<&R::season_id>("seasonId"),
        field<&R::series_name>("seriesName"), field<&R::track_name>("trackName"),
        field<&R::car_name>("carName"), field<&R::start_position>("startPosition"),
        field<&R::finish_position>("finishPosition"), field<&R::incidents>("incidents"),
        field<&R::laps_complete>("lapsComplete"), field<&R::laps_led>("lapsLed"),
        field<&R::strength_of_field>("strengthOfField"), field<&R::irating_change>("iRatingChange"),
        field<&R::new_irating>("newIRating"), field<&R::session_start_time>("sessionStartTime"),
        field<&R::winner_name>("winnerName"));
}

} // namespace kerbwise::iracing
