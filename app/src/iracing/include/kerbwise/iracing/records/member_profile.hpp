#pragma once
// A member's profile with one licence per racing category (the page takes
// category 2 as the road licence and 1 as the oval licence).

#include "base/json/fields.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace kerbwise::iracing {

struct License {
    std::int32_t category_id = 0;
    std::string category_name;
    std::int32_t license_level = 0;
    std::string license_level_name;
    double safety_rating = 0;
    std::int32_t irating = 0;
    std::string color;
};

struct MemberProfile {
    std::int64_t cust_id = 0;
    std::string display_name;
    std::string club_name;
    std::string member_since; // as the service writes it
    std::string last_login;   // as the service writes it
    std::vector<License> licenses;
};

constexpr auto record_description(std::type_identity<License>) {
    using R = License;
    using base::json::field;
    return base::json::record<R>(
        "License", field<&R::category_id>("categoryId"), field<&R::category_name>("categoryName"),
        field<&R::license_level>("licenseLevel"), field<&R::license_level_name>("licenseLevelName"),
        field<&R::safety_rating>("safetyRating"), field<&R::irating>("iRating"), field<&R::color>("color"));
}

constexpr auto record_description(std::type_identity<MemberProfile>) {
    using R = MemberProfile;
    using base::json::field;
    return base::json::record<R>("MemberProfile", field<&R::cust_id>("custId"),
                                 field<&R::display_name>("displayName"), field<&R::club_name>("clubName"),
                                 field<&R::member_since>("memberSince"), field<&R::last_login>("lastLogin"),
                                 field<&R::licenses>("licenses"));
}

} // namespace kerbwise::iracing
