// Compact writing: declaration order, nulls for absent and non-finite values,
// shortest round-trip floats in each width.

#include "base/json/read.hpp"
#include "base/json/write.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

using base::json::field;

// The optional here has no omit_when_absent in its description, so an absent frame is written as
// null. The extra member holds free JSON, whose objects keep their keys sorted whatever order they
// were parsed in.
struct Row {
    std::string name;
    std::optional<std::int64_t> frame;
    double value = 0;
    float narrow = 0;
    std::vector<std::pair<std::string, std::int32_t>> counts;
    nlohmann::json extra;
};

// The std::type_identity<Row> parameter lets the library find this overload by argument-dependent
// lookup, even from an unnamed namespace. The order of the fields given here is the order in which
// they are written.
constexpr auto record_description(std::type_identity<Row>) {
    return base::json::record<Row>("Row", field<&Row::name>("name"), field<&Row::frame>("frame"),
                                   field<&Row::value>("value"), field<&Row::narrow>("narrow"),
                                   field<&Row::counts>("counts"), field<&Row::extra>("extra"));
}

TEST(JsonWriter, WritesRecordsInDeclarationOrder) {
    Row row{"a\"b\\\n\x01",
            std::nullopt,
            7.0,
            0.1f,
            {{"lap", 12}, {"incident", 3}},
            nlohmann::json::parse(R"({"z":1,"a":[true,null]})")};
    EXPECT_EQ(base::json::to_json(row),
              R"({"name":"a\"b\\\n\u0001","frame":null,"value":7.0,"narrow":0.1,)"
              R"("counts":[["lap",12],["incident",3]],"extra":{"a":[true,null],"z":1}})");
    // JSON has no form for NaN or infinity, so both become null and their keys stay in place.
    row.value = std::numeric_limits<double>::quiet_NaN();
    row.narrow = -std::numeric_limits<float>::infinity();
    row.frame = -5;
    row.counts.clear();
    EXPECT_EQ(
        base::json::to_json(row),
        R"({"name":"a\"b\\\n\u0001","frame":-5,"value":null,"narrow":null,"counts":[],"extra":{"a":[true,null],"z":1}})");
    EXPECT_EQ(base::json::to_json(std::vector<Row>{}), "[]");
}

struct WireMessage {
    std::string role;
    std::optional<std::string> content;
    std::optional<std::int32_t> count;
};

// Only the two optional fields are marked omit_when_absent, so role is written in every message.
constexpr auto record_description(std::type_identity<WireMessage>) {
    return base::json::record<WireMessage>("WireMessage", field<&WireMessage::role>("role"),
                                           field<&WireMessage::content>("content").omit_when_absent(),
                                           field<&WireMessage::count>("count").omit_when_absent());
}

TEST(JsonWriter, FieldsLeftOutWhenAbsentAreWrittenOnlyWithAValue) {
    EXPECT_EQ(base::json::to_json(WireMessage{"user", std::nullopt, std::nullopt}), R"({"role":"user"})");
    // Omission depends on whether the optional holds a value, not on what the value is: an empty
    // string here and a zero count below are both written.
    EXPECT_EQ(base::json::to_json(WireMessage{"user", "", std::nullopt}), R"({"role":"user","content":""})");
    EXPECT_EQ(base::json::to_json(WireMessage{"tool", std::nullopt, 0}), R"({"role":"tool","count":0})");
    // Reading is that of any optional field: null and absent are both absent.
    auto read = base::json::from_text<WireMessage>(R"({"content":null,"role":"x"})");
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->content);
}

TEST(JsonWriter, ShortestFloatForms) {
    struct Case {
        double value;
        const char* f64;
    };
    // Plain digits are used up to 1e15 and down to 0.00001; 1e16 and 0.000001 switch to an
    // exponent. A whole number in plain form keeps ".0", while 1e16 has no decimal point. The list
    // also covers the largest double, the smallest subnormal one, and 0.30000000000000004, which
    // needs all 17 digits to stay distinct from 0.3.
    const std::vector<Case> f64_cases = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {7.0, "7.0"},
        {0.1, "0.1"},
        {1.5, "1.5"},
        {-12.25, "-12.25"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1.5e-7, "1.5e-7"},
        {0.0001, "0.0001"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {123456.789, "123456.789"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {5e-324, "5e-324"},
        {0.30000000000000004, "0.30000000000000004"},
    };
    for (const auto& c : f64_cases) {
        // append_f64 adds to the end of the string, so each case starts with an empty one.
        std::string out;
        base::json::append_f64(out, c.value);
        // The text comparison is what pins the sign of zero, because -0.0 and 0.0 compare equal
        // when read back.
        EXPECT_EQ(out, c.f64);
        // And it reads back as the same double.
        EXPECT_EQ(*base::json::from_text<double>(out), c.value) << out;
    }
    struct FloatCase {
        float value;
        const char* f32;
    };
    // Floats switch to an exponent earlier than doubles: 1e12 is still written in full, 1e13 is
    // not.
    const std::vector<FloatCase> f32_cases = {
        {0.1f, "0.1"},
        {7.0f, "7.0"},
        {1.0e13f, "1e13"},
        {1.0e12f, "1000000000000.0"},
        {3.4028235e38f, "3.4028235e38"},
        {1e-45f, "1e-45"},
        {-273.15f, "-273.15"},
    };
    for (const auto& c : f32_cases) {
        std::string out;
        base::json::append_f32(out, c.value);
        EXPECT_EQ(out, c.f32);
        EXPECT_EQ(static_cast<float>(*base::json::from_text<double>(out)), c.value) << out;
    }
    // NaN is tested apart from the table because it never equals itself, so the read-back
    // comparison could not hold for it.
    std::string nan;
    base::json::append_f64(nan, std::nan(""));
    EXPECT_EQ(nan, "null");
}

// Unlike append_f64, this form writes 1e-7 and 1e21 out in full.
TEST(JsonWriter, DisplayFormKeepsDecimalPointAndAvoidsExponents) {
    EXPECT_EQ(base::json::display_float(3.0), "3.0");
    EXPECT_EQ(base::json::display_float(1.5), "1.5");
    EXPECT_EQ(base::json::display_float(1e-7), "0.0000001");
    EXPECT_EQ(base::json::display_float(1e21), "1000000000000000000000.0");
    EXPECT_EQ(base::json::display_float(-0.0), "-0.0");
}

TEST(JsonWriter, InvalidUtf8IsReplacedNotRefused) {
    // The stray 0xFF becomes one U+FFFD, and the cut sequence E2 82 becomes two, one for each
    // byte. The literals are split before "b" because a hex escape would otherwise take that
    // letter as another digit.
    EXPECT_EQ(base::json::to_json(std::string("a\xFF"
                                              "b\xE2\x82")),
              "\"a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD\xEF\xBF\xBD\"");
    EXPECT_EQ(base::json::to_json(std::string("\xC3\xA9")), "\"\xC3\xA9\"");
}

} // namespace

// The size is what the writers, ours and the generic one, put out.
TEST(JsonWriter, WrittenStringSizeIsTheWrittenLength) {
    // The third text has 19 bytes; three escapes and two enclosing quotes bring its written size
    // to 24. The fourth needs an explicit length, since its first byte is a null.
    const std::vector<std::string> texts = {"",
                                            "Spa",
                                            "\"quoted\" back\\slash",
                                            std::string("\0\x01\x1F\x7F", 4),
                                            "\b\f\n\r\t",
                                            "\xC3\xA9\xF0\x9F\x8F\x81"};
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        std::string ours;
        base::json::write_string(ours, text);
        std::string generic;
        base::json::write_generic(generic, nlohmann::json(text));
        EXPECT_EQ(base::json::written_string_size(text), ours.size());
        EXPECT_EQ(generic, ours);
    }
}
