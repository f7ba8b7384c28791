// Response bodies as text: the character set of the content type, read the
// way browsers read its label, a byte-order mark first, UTF-8 otherwise.

#include "kerbwise/response_text.hpp"

#include <gtest/gtest.h>

namespace {

// Each row gives a body, an optional Content-Type and the expected UTF-8 text. Byte 80 under
// ISO-8859-1 comes out as the euro sign (E2 82 AC), because browsers read that label as
// windows-1252.
TEST(ResponseText, DecodesByTheNamedCharacterSet) {
    struct Row {
        std::string body;
        std::optional<std::string> content_type;
        std::string text;
    };
    // Bodies with NUL bytes are built with an explicit length, since a plain literal would end at
    // the first NUL: "h\0i\0" would arrive as one byte, not four.
    for (const Row& row : std::initializer_list<Row>{
             {"caf\xC3\xA9", std::nullopt, "caf\xC3\xA9"},
             {"caf\xC3\xA9", "text/html", "caf\xC3\xA9"},
             {"bad \xFF end", "text/plain; charset=utf-8", "bad \xEF\xBF\xBD end"},
             {"caf\xE9 \x80", "text/plain; charset=ISO-8859-1", "caf\xC3\xA9 \xE2\x82\xAC"},
             {"caf\xE9", "text/plain;CHARSET=\"latin1\"", "caf\xC3\xA9"},
             {"\x81", "text/plain; charset=us-ascii", "\xC2\x81"}, // an unassigned byte stays a C1 control
             {"\xE8\xEA", "text/plain; charset=iso-8859-2", "\xC4\x8D\xC4\x99"},
             {std::string("h\0i\0", 4), "application/json; charset=utf-16le", "hi"},
             {std::string("\0h\0i", 4), "text/plain; charset=UTF-16BE", "hi"},
             {"caf\xC3\xA9", "text/plain; charset=no-such-set", "caf\xC3\xA9"},
             {"caf\xC3\xA9", "text/plain; charset=../../x", "caf\xC3\xA9"},
             {"\xEF\xBB\xBFok", "text/plain; charset=latin1", "ok"},
             {std::string("\xFF\xFEo\0k\0", 6), std::nullopt, "ok"},
             {std::string("h\0i", 3), "text/plain; charset=utf-16le", "h\xEF\xBF\xBD"}, // cut off
             {"", "text/plain; charset=utf-16", ""},
         }) {
        // Stays empty when the row has no header, which is a different input from a header without
        // a charset. Otherwise it only views the row's own string.
        std::optional<std::string_view> type;
        if (row.content_type)
            type = *row.content_type;
        EXPECT_EQ(kerbwise::decode_response_text(row.body, type), row.text)
            << row.content_type.value_or("none");
    }
}

TEST(ResponseText, ReadsTheCharsetParameter) {
    // The spaces around the equals sign and the quotes go, but the value keeps its case.
    EXPECT_EQ(kerbwise::content_type_charset("text/plain; format=flowed; charset = \"UTF-8\" "), "UTF-8");
    // A longer name that merely begins with "charset" must not match.
    EXPECT_EQ(kerbwise::content_type_charset("text/plain; charsets=x"), std::nullopt);
    EXPECT_EQ(kerbwise::content_type_charset("text/plain"), std::nullopt);
}

} // namespace
