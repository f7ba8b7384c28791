/*
 * Gives the current Unix time, formats time points as UTC text and checks whether a string is a
 * well-formed RFC 3339 timestamp. Both formatters go through split, which separates whole seconds
 * from a non-negative nanosecond part, and then differ only in fraction and suffix. The checker
 * walks the text once with a shared position that its helpers move forward, and stops at the first
 * mismatch.
 */
#include "base/time.hpp"

#include <ctime>
#include <fmt/format.h>

namespace base::time {
namespace {

// Calendar fields in UTC, with nanos between 0 and 999,999,999 even for times before 1970.
struct Parts {
    std::tm tm{};
    std::int64_t nanos = 0;
};

Parts split(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    auto ns = duration_cast<nanoseconds>(when.time_since_epoch()).count();
    std::int64_t secs = ns / 1'000'000'000;
    std::int64_t rem = ns % 1'000'000'000;
    // Division truncates toward zero, so earlier times leave a negative remainder. One nanosecond
    // before the epoch gives 0 and -1, corrected to second -1 and 999,999,999 nanoseconds; without
    // this the fraction would print with a minus sign.
    if (rem < 0) {
        rem += 1'000'000'000;
        --secs;
    }
    Parts parts;
    auto t = static_cast<std::time_t>(secs);
    gmtime_r(&t, &parts.tm);
    parts.nanos = rem;
    return parts;
}

std::string date_time(const std::tm& tm) {
    // tm counts years from 1900 and months from 0.
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec);
}

} // namespace

std::int64_t unix_seconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t unix_millis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string rfc3339_utc(std::chrono::system_clock::time_point when) {
    Parts parts = split(when);
    std::string out = date_time(parts.tm);
    // Uses the shortest of no, three, six or nine digits that loses nothing: 500,000,000 gives
    // ".500" and 1,500,000 gives ".001500".
    if (parts.nanos == 0)
        ;
    else if (parts.nanos % 1'000'000 == 0)
        out += fmt::format(".{:03}", parts.nanos / 1'000'000);
    else if (parts.nanos % 1'000 == 0)
        out += fmt::format(".{:06}", parts.nanos / 1'000);
    else
        out += fmt::format(".{:09}", parts.nanos);
    out += "+00:00";
    return out;
}

std::string iso8601_millis_utc(std::chrono::system_clock::time_point when) {
    Parts parts = split(when);
    // The fraction has three digits even when zero and is cut, not rounded, so 999,999,999 gives
    // ".999" and never carries into the seconds.
    return date_time(parts.tm) + fmt::format(".{:03}Z", parts.nanos / 1'000'000);
}

namespace {

// Reads `count` digits at `at` as a number, moving past them.
bool digits(std::string_view text, std::size_t& at, std::size_t count, int& value) {
    // The position never exceeds the size, so the subtraction cannot wrap. After a failure it may
    // have moved and value may be partial; callers give up at that point.
    if (text.size() - at < count)
        return false;
    value = 0;
    for (std::size_t end = at + count; at < end; ++at) {
        if (text[at] < '0' || text[at] > '9')
            return false;
        value = value * 10 + (text[at] - '0');
    }
    return true;
}

bool separator(std::string_view text, std::size_t& at, char expected) {
    if (at >= text.size() || text[at] != expected)
        return false;
    ++at;
    return true;
}

// The month must be 1 to 12, as it indexes the table. Year 1900 is not a leap year, 2000 is.
int days_in_month(int year, int month) {
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

} // namespace

bool is_rfc3339(std::string_view text) {
    constexpr std::size_t most_fraction_digits = 9;
    std::size_t at = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!digits(text, at, 4, year) || !separator(text, at, '-') || !digits(text, at, 2, month) ||
        !separator(text, at, '-') || !digits(text, at, 2, day))
        return false;
    // The month is tested first, so a bad one never reaches days_in_month.
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month))
        return false;
    if (at >= text.size() || (text[at] != 'T' && text[at] != 't'))
        return false;
    ++at;
    if (!digits(text, at, 2, hour) || !separator(text, at, ':') || !digits(text, at, 2, minute) ||
        !separator(text, at, ':') || !digits(text, at, 2, second))
        return false;
    // Second 60 is let through for leap seconds, in any minute; hour 24 is not.
    if (hour > 23 || minute > 59 || second > 60)
        return false;
    if (at < text.size() && text[at] == '.') {
        // A dot needs one to nine digits after it, so a bare "." and a tenth digit are both
        // refused.
        std::size_t first = ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        if (at == first || at - first > most_fraction_digits)
            return false;
    }
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z'))
        return at + 1 == text.size();
    // An offset is required: a time that simply ends after its seconds is rejected.
    if (at >= text.size() || (text[at] != '+' && text[at] != '-'))
        return false;
    ++at;
    int offset_hour = 0, offset_minute = 0;
    if (!digits(text, at, 2, offset_hour) || !separator(text, at, ':') || !digits(text, at, 2, offset_minute))
        return false;
    // The final comparison refuses anything after the offset.
    return offset_hour <= 23 && offset_minute <= 59 && at == text.size();
}

} // namespace base::time
