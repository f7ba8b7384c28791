/*
 * Carries one career entry in both directions: decode_as reads the service's array into a vector
 * of these records and writes that vector out again for the page, both by the key list at the end.
 */
#pragma once
// One racing category of a member's career, as the statistics service
// answers it and the page reads it.

#include "base/json/fields.hpp"

#include <cstdint>
#include <string>

namespace kerbwise::iracing {

struct CareerStats {
    std::int32_t category_id = 0;
    std::string category_name;
    std::int32_t starts = 0;
    std::int32_t wins = 0;
    std::int32_t top5 = 0;
    std::int32_t poles = 0;
    // The averages and the percentage are doubles, so a whole number gains a decimal on the way
    // through: 50 in the service's answer reaches the page as 50.0.
    double avg_start_position = 0;
    double avg_finish_position = 0;
    std::int32_t laps = 0;
    std::int32_t laps_led = 0;
    double avg_incidents = 0;
    double win_percentage = 0; // starts won, in percent
};

// The argument only carries the type, so the description can be had without building a record.
// Changing a key here changes both what is accepted and what the page receives.
constexpr auto record_description(std::type_identity<CareerStats>) {
    using R = CareerStats;
    using base::json::field;
    return base::json::record<R>("CareerStats", field<&R::category_id>("categoryId"),
                                 field<&R::category_name>("categoryName"), field<&R::starts>("starts"),
                                 field<&R::wins>("wins"), field<&R::top5>("top5"), field<&R::poles>("poles"),
                                 field<&R::avg_start_position>("avgStartPosition"),
                                 field<&R::avg_finish_position>("avgFinishPosition"), field<&R::laps>("laps"),
                                 field<&R::laps_led>("lapsLed"), field<&R::avg_incidents>("avgIncidents"),
                                 field<&R::win_percentage>("winPercentage"));
}

} // namespace kerbwise::iracing
