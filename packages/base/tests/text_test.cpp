/*
 * Checks the text conversions against exact bytes, and the two time formatters against one known
 * instant with different sub-second parts.
 */
#include "base/text.hpp"
#include "base/time.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Text, QuotedEscapesLikeDebugText) {
    EXPECT_EQ(base::text::quoted(R"(C:\Users\a "b")"), R"("C:\\Users\\a \"b\"")");
    EXPECT_EQ(base::text::quoted("a\nb\t\x1b"), R"("a\nb\t\u{1b}")");
}

TEST(Text, Windows1252ToUtf8) {
    EXPECT_EQ(base::text::windows1252_to_utf8("Caf\xE9 \x80 \x9F"), "Caf\xC3\xA9 \xE2\x82\xAC \xC5\xB8");
    EXPECT_EQ(base::text::windows1252_to_utf8("plain"), "plain");
    // 0x81 and 0x8D have no character in Windows-1252, so only the validity of the output is
    // checked.
    EXPECT_TRUE(base::text::is_valid_utf8(base::text::windows1252_to_utf8(std::string("\x81\x8D\xFF", 3))));
}

TEST(Text, Utf8ToWindows1252) {
    EXPECT_EQ(base::text::utf8_to_windows1252("Caf\xC3\xA9 \xE2\x82\xAC \xC5\xB8"), "Caf\xE9 \x80 \x9F");
    // Each whole character gives one "?", however many bytes it had: three, four, then a stray
    // 0xFF.
    EXPECT_EQ(base::text::utf8_to_windows1252("\xE6\x97\xA5 \xF0\x9F\x98\x80 \xFF"),
              "? ? ?"); // not in the code page, invalid
    std::string every_byte;
    // Starts at 1, so the zero byte is not covered. The unassigned bytes must also survive the
    // round trip.
    for (int c = 1; c < 256; ++c)
        every_byte.push_back(static_cast<char>(c));
    EXPECT_EQ(base::text::utf8_to_windows1252(base::text::windows1252_to_utf8(every_byte)), every_byte);
}

TEST(Text, Utf8Validation) {
    EXPECT_TRUE(base::text::is_valid_utf8("plain ascii text longer than eight"));
    EXPECT_TRUE(base::text::is_valid_utf8("\xF0\x9F\x98\x80"));
    EXPECT_FALSE(base::text::is_valid_utf8("\xED\xA0\x80"));     // surrogate
    EXPECT_FALSE(base::text::is_valid_utf8("\xC0\xAF"));         // overlong
    EXPECT_FALSE(base::text::is_valid_utf8("abcdefgh\xF0\x9F")); // cut short
}

TEST(Time, Rfc3339FractionOnlyAsFarAsNeeded) {
    using namespace std::chrono;
    auto base_time = system_clock::time_point(seconds(1'781'553'472)); // 2026-06-15T19:57:52Z
    EXPECT_EQ(base::time::rfc3339_utc(base_time), "2026-06-15T19:57:52+00:00");
    EXPECT_EQ(base::time::rfc3339_utc(base_time + milliseconds(120)), "2026-06-15T19:57:52.120+00:00");
    // The fraction grows in steps of three digits: none, .120, .000001, .000000005.
    EXPECT_EQ(base::time::rfc3339_utc(base_time + microseconds(1)), "2026-06-15T19:57:52.000001+00:00");
    EXPECT_EQ(base::time::rfc3339_utc(base_time + nanoseconds(5)), "2026-06-15T19:57:52.000000005+00:00");
    EXPECT_EQ(base::time::iso8601_millis_utc(base_time + milliseconds(7)), "2026-06-15T19:57:52.007Z");
}

} // namespace
