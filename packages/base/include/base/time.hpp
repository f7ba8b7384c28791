#pragma once
// Clock readings in the forms the system stores and shows.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace base::time {

std::int64_t unix_seconds();
std::int64_t unix_millis();

// RFC 3339 in UTC with the offset written "+00:00" and the fraction of the
// second only as far as needed: none, 3, 6 or 9 digits
// ("2026-12-15T20:57:52.120+00:00").
std::string rfc3339_utc(std::chrono::system_clock::time_point when);
inline std::string rfc3339_utc_now() {
    return rfc3339_utc(std::chrono::system_clock::now());
}

// RFC 3339 in UTC with milliseconds and "Z" ("2026-12-15T20:57:52.120Z"), as the page writes times.
std::string iso8601_millis_utc(std::chrono::system_clock::time_point when);

// Whether the text is an RFC 3339 date and time ("2026-12-15T20:57:52Z",
// "2026-12-15t20:57:52.120-05:30"): a day the calendar has, a second of 60
// for a leap second, and at most nine digits of fraction (a nanosecond, the
// finest our clocks write), so that an accepted text is never long.
bool is_rfc3339(std::string_view text);

} // namespace base::time
