#pragma once
// Content-derived activity identifiers. The same activity seen twice in a
// session (same category, type, session time to a tenth of a second, and
// lap) gets the same id, so the store's upsert merges the two instead of
// keeping a duplicate.

#include "activity_store/detector/activity_category.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace activity_store::detector {

// The session time to a tenth of a second, halves away from zero (83.45 is
// 834.5 tenths exactly, so 83.5).
double rounded_session_time(double session_time);

// "{session}:{category}:{type}:{rounded time}:{lap}", the time in its
// shortest exact form without exponent or a fraction when whole ("90",
// "83.4", "0").
std::string activity_key(std::string_view session_id, ActivityCategory category,
                         std::string_view activity_type, double session_time, std::int32_t lap);

// "act_" + the first four bytes of the key's SHA-256 as a big-endian number in
// lower-case hex without leading zeros + "_" + the rounded time with exactly
// one decimal ("act_3fa2c1_90.0").
std::string activity_id(std::string_view session_id, ActivityCategory category,
                        std::string_view activity_type, double session_time, std::int32_t lap);

} // namespace activity_store::detector
