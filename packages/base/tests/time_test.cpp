// Times as RFC 3339 text: what is one and what only looks like one.

#include "base/time.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

TEST(Rfc3339, TextsThatAreAndAreNot) {
    struct Case {
        std::string text;
        bool accepted;
    };
    // The accepted rows mark the limits that the rejected ones cross: nine fraction digits but not
    // ten, second 60 but not 61, offset hour 23 but not 24. February 29 passes in 2024 and 2000
    // but not in 2026 or 1900, as a century year must divide by 400. The whole text has to match,
    // so even a trailing newline fails.
    const std::vector<Case> cases = {
        {"2026-12-15T20:57:52Z", true},
        {"2026-12-15T20:57:52+00:00", true},
        {"2026-12-15T20:57:52.120Z", true},
        {"2026-12-15t20:57:52.123456789z", true},
        {"2026-12-15T20:57:52-05:30", true},
        {"2024-02-29T23:59:60+23:59", true},
        {"2000-02-29T00:00:00Z", true},
        {"", false},
        {"yesterday", false},
        {"2026-12-15", false},
        {"2026-12-15T20:57:52", false},
        {"2026-12-15 20:57:52Z", false},
        {"2026-12-15T20:57Z", false},
        {"2026-12-15T20:57:52.Z", false},
        {"2026-12-15T20:57:52.1234567890Z", false},
        {"2026-12-15T20:57:52+0100", false},
        {"2026-12-15T20:57:52+01", false},
        {"2026-12-15T20:57:52Z ", false},
        {" 2026-12-15T20:57:52Z", false},
        {"2026-12-15T20:57:52Z\n", false},
        {"2026-13-01T00:00:00Z", false},
        {"2026-00-01T00:00:00Z", false},
        {"2026-02-29T00:00:00Z", false},
        {"1900-02-29T00:00:00Z", false},
        {"2026-04-31T00:00:00Z", false},
        {"2026-12-00T00:00:00Z", false},
        {"2026-12-15T24:00:00Z", false},
        {"2026-12-15T20:60:00Z", false},
        {"2026-12-15T20:57:61Z", false},
        {"2026-12-15T20:57:52+24:00", false},
        {"+2026-12-15T20:57:52Z", false},
        {"２０２６-12-15T20:57:52Z", false},
        {"1765832272", false},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, since every row shares the one expectation below.
        SCOPED_TRACE(c.text);
        EXPECT_EQ(base::time::is_rfc3339(c.text), c.accepted);
    }
}

// What our own clocks write is always accepted.
TEST(Rfc3339, OurOwnTimesAreAccepted) {
    using namespace std::chrono;
    // The epoch has no fraction, while the last value needs all nine digits. Building it from
    // nanoseconds compiles only where system_clock counts that finely.
    for (auto when : {system_clock::time_point{}, system_clock::now(),
                      system_clock::time_point(nanoseconds(1'765'832'272'123'456'789))}) {
        // This form ends in "+00:00" and the next in "Z", so both spellings of UTC are covered.
        EXPECT_TRUE(base::time::is_rfc3339(base::time::rfc3339_utc(when))) << base::time::rfc3339_utc(when);
        EXPECT_TRUE(base::time::is_rfc3339(base::time::iso8601_millis_utc(when)))
            << base::time::iso8601_millis_utc(when);
    }
}

} // namespace
