#pragma once
// One member found by a driver search.

#include "base/json/fields.hpp"

#include <cstdint>
#include <string>

namespace kerbwise::iracing {

struct DriverSearchResult {
    std::int64_t cust_id = 0; // what the page passes on to iracing_get_profile
    std::string display_name;
    std::string club_name;
    std::string country_code;
};

constexpr auto record_description(std::type_identity<DriverSearchResult>) {
    using R = DriverSearchResult;
    using base::json::field;
    return base::json::record<R>("DriverSearchResult", field<&R::cust_id>("custId"),
                                 field<&R::display_name>("displayName"), field<&R::club_name>("clubName"),
                                 field<&R::country_code>("countryCode"));
}

} // namespace kerbwise::iracing
