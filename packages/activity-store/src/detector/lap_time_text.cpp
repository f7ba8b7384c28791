/*
 * Turns a lap time in seconds into minutes and seconds with three decimals, limiting the minutes
 * to the 32-bit range.
 */
#include "activity_store/detector/lap_time_text.hpp"

#include <cmath>
#include <cstdint>
#include <fmt/format.h>
#include <limits>

namespace activity_store::detector {
namespace {

// A plain conversion of a double outside the 32-bit range is undefined.
std::int32_t saturating_i32(double value) {
    constexpr auto low = std::numeric_limits<std::int32_t>::min();
    constexpr auto high = std::numeric_limits<std::int32_t>::max();
    if (std::isnan(value))
        return 0;
    // Both limits are exact as doubles, so only values strictly between them reach the cast, which
    // drops the fraction.
    if (value <= static_cast<double>(low))
        return low;
    if (value >= static_cast<double>(high))
        return high;
    return static_cast<std::int32_t>(value);
}

} // namespace

// The seconds are padded to six characters: 65.2 gives 1 minute and 5.2 seconds, hence "1:05.200".
std::string format_lap_time(double seconds) {
    std::int32_t minutes = saturating_i32(std::floor(seconds / 60.0));
    return fmt::format("{}:{:06.3f}", minutes, std::fmod(seconds, 60.0));
}

} // namespace activity_store::detector
