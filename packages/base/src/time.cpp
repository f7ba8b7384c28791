#include "base/time.hpp"

#include <ctime>
#include <fmt/format.h>

namespace base::time {
namespace {

struct Parts {
    std::tm tm{};
    std::int64_t nanos = 0;
};

Parts split(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    auto ns = duration_cast<nanoseconds>(when.time_since_epoch()).count();
    std::int64_t secs = ns / 1'000'000'000;
    std::int64_t rem = ns % 1'000'000'000;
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
    return date_time(parts.tm) + fmt::format(".{:03}Z", parts.nanos / 1'000'000);
}

} // namespace base::time
