/*
 * Checks how session text becomes a tree of typed values, and which text is refused with a
 * message. parse_yaml is tried with plain YAML, for the types of its scalars and for its limits,
 * while parse_session_info is tried with free text that plain YAML would misread or reject. Values
 * are then reached by key, path or index. The last test feeds the emulator's own session text
 * through the same parser, so that the two stay in step.
 */
#include "iracing_emulator/session_yaml.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/session_info_parser.hpp"

#include <cmath>
#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {

using namespace sim_bridge::adapters::iracing::shared_memory;
using Kind = YamlValue::Kind;

// The spelling of a plain scalar decides its kind, while quotes or a !!str tag make it text: 250
// is an integer, "250" is not. Spellings that merely resemble numbers, such as 1_000 or 0x, stay
// text.
TEST(SessionInfoParser, PlainScalarsAreTypedAndQuotedOnesAreText) {
    struct Case {
        std::string written;
        Kind kind;
        // Compared for integers and reals; the other kinds leave it at its default.
        double number = 0.0;
    };
    const std::vector<Case> cases = {
        {"250", Kind::Integer, 250},
        {"\"250\"", Kind::Text},
        {"'250'", Kind::Text},
        {"!!str 250", Kind::Text},
        {"-3", Kind::Integer, -3},
        {"+17", Kind::Integer, 17},
        {"0x1F", Kind::Integer, 31},
        {"0xffda59", Kind::Integer, 0xffda59},
        {"0o17", Kind::Integer, 15},
        {"3.5", Kind::Real, 3.5},
        {"-1e3", Kind::Real, -1000},
        {".5", Kind::Real, 0.5},
        {"7.", Kind::Real, 7},
        {"99999999999999999999", Kind::Real, 1e20},
        {"-.inf", Kind::Real, -INFINITY},
        {"~", Kind::Null},
        {"null", Kind::Null},
        {"", Kind::Null},
        {"true", Kind::Boolean},
        {"FALSE", Kind::Boolean},
        {"6.93 km", Kind::Text},
        {"1_000", Kind::Text},
        {"0x", Kind::Text},
        {"--5", Kind::Text},
        {"unlimited", Kind::Text},
        {"|\n  block\n", Kind::Text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        // The block scalar works here because its second line is indented deeper than the key v.
        auto document = parse_yaml("v: " + c.written + "\n");
        ASSERT_TRUE(document) << document.error();
        const YamlValue* v = document->find("v");
        ASSERT_TRUE(v);
        EXPECT_EQ(v->kind(), c.kind);
        if (c.kind == Kind::Integer || c.kind == Kind::Real) {
            // number() serves both numeric kinds. 0o17 is octal, 1 * 8 + 7 = 15, and twenty nines
            // do not fit a 64-bit integer, so they become the real 1e20.
            EXPECT_EQ(*v->number(), c.number);
        }
    }
    // NaN is not equal even to itself, so it cannot stand in the table above.
    auto nan = parse_yaml("v: .nan");
    EXPECT_TRUE(std::isnan(*nan->find("v")->number()));
    // The original spelling survives next to the number, so a colour can be read back as it was
    // written and not as 16767577.
    EXPECT_EQ(parse_yaml("v: 0xffda59")->find("v")->written(), "0xffda59");
}

// The simulator writes people's names as they typed them.
TEST(SessionInfoParser, OddFreeTextValuesKeepTheRestOfTheSession) {
    struct Case {
        std::string key;
        std::string written; // after "Key: "
        std::string value;
    };
    // Bytes that are not valid UTF-8 are converted one by one as Windows-1252: E9 becomes C3 A9,
    // and 80, the euro sign, becomes E2 82 AC. 81 has no character there and is kept as the
    // control code C2 81.
    const std::vector<Case> cases = {
        {"TeamName", "Team #1 Racing", "Team #1 Racing"},
        {"AbbrevName", "O\"Brien, P", "O\"Brien, P"},
        {"DriverSetupName", "my\nsetup.sto", "my\nsetup.sto"},
        {"DriverSetupName", "a\r\n   b: c.sto", "a"}, // a continuation that looks like a key stays a key
        {"UserName", "? Mystery", "? Mystery"},
        {"UserName", "- Dash", "- Dash"},
        {"UserName", "\"Quoted Name\"", "Quoted Name"},
        {"UserName", "'It''s me'", "It's me"},
        {"UserName", "\"Ace\" Jones", "\"Ace\" Jones"},
        {"UserName", "12345", "12345"},
        {"UserName", "", ""},
        {"UserName", "back\\slash\ttab", "back\\slash\ttab"},
        {"Initials", "*A", "*A"},
        {"CarScreenName", "[Mazda] {MX-5}: Cup", "[Mazda] {MX-5}: Cup"},
        {"CarScreenNameShort", "  padded  ", "padded"},
        {"UserName", "Jos\xE9 P\x80rez\x81", "Jos\xC3\xA9 P\xE2\x82\xACrez\xC2\x81"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key + ": " + c.written);
        // The odd value sits in the first of two drivers, with known keys before and after it. The
        // checks below thus show that it neither swallows CarNumber nor breaks the list or the
        // keys around it.
        std::string text = "---\nDriverInfo:\n DriverCarIdx: 1\n Drivers:\n - CarIdx: 1\n   " + c.key + ": " +
                           c.written + "\n   CarNumber: \"7\"\n - CarIdx: 2\n...\n";
        auto document = parse_session_info(text);
        ASSERT_TRUE(document) << document.error();
        const YamlValue* drivers = document->find_path({"DriverInfo", "Drivers"});
        ASSERT_TRUE(drivers);
        ASSERT_EQ(drivers->size(), 2u);
        EXPECT_EQ(drivers->at(0)->find(c.key)->text(), c.value);
        EXPECT_EQ(drivers->at(0)->find("CarNumber")->text(), "7");
        EXPECT_EQ(drivers->at(1)->find("CarIdx")->integer(), 2);
        EXPECT_EQ(document->find_path({"DriverInfo", "DriverCarIdx"})->integer(), 1);
    }
    // The first key of a list item.
    auto document = parse_session_info("Drivers:\n- UserName: #1 Fan\n  CarIdx: 3\n");
    // In plain YAML a # after a space starts a comment, which would leave UserName without a
    // value. The repair must also work when the key shares its line with the dash.
    ASSERT_TRUE(document) << document.error();
    EXPECT_EQ(document->find("Drivers")->at(0)->find("UserName")->text(), "#1 Fan");
}

TEST(SessionInfoParser, RefusesBrokenAndExplodingDocuments) {
    struct Case {
        std::string text;
        std::string error; // part of the message
    };
    // 3000 sequences opened inside one another must end in an error, not in an exhausted stack.
    std::string deep(3000, '[');
    // Ten short lines that grow by aliases: a holds 10 items, b 100, and so on up to j with 10^10.
    // Expanding them would exhaust memory, so the parser has to stop on size.
    std::string laughs = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
    for (char name = 'b'; name <= 'j'; ++name) {
        char before = static_cast<char>(name - 1);
        laughs += fmt::format("{0}: &{0} [*{1}, *{1}, *{1}, *{1}, *{1}, *{1}, *{1}, *{1}, *{1}, *{1}]\n",
                              name, before);
    }
    const std::vector<Case> cases = {
        {"WeekendInfo: a: b\n", "illegal map value"},
        {"Sessions: [1, 2\n", "end of sequence flow"},
        {deep, ""},
        {laughs, "too large"},
        {"a: &a [*a]\n", "alias"},
        {"? [complex]\n: key\n", "mapping key"},
    };
    for (const auto& c : cases) {
        // The trace is cut to 40 characters to keep the long documents out of the test output.
        SCOPED_TRACE(c.text.substr(0, 40));
        auto document = parse_yaml(c.text);
        ASSERT_FALSE(document);
        EXPECT_NE(document.error().find(c.error), std::string::npos) << document.error();
    }
    // Aliases as such are allowed; b resolves to the two items of a.
    auto aliased = parse_yaml("a: &x [1, 2]\nb: *x\n");
    ASSERT_TRUE(aliased) << aliased.error();
    EXPECT_EQ(aliased->find("b")->size(), 2u);
    EXPECT_EQ(parse_yaml("")->kind(), Kind::Null);
}

// Readers that find a section by its name and the blank line that ends it
// meet the emulator's text as they meet the simulator's: every section ends
// with a blank line, the last one before "...", and the keys real texts carry
// are there.
TEST(SessionInfoParser, TheEmulatorsTextHasTheSimulatorsShape) {
    std::string text = iracing_emulator::session_yaml(iracing_emulator::SessionDescription::with_field(4, 2));
    ASSERT_TRUE(text.starts_with("---\n"));
    ASSERT_TRUE(text.ends_with("\n\n...\n"));
    std::string_view body(text);
    // Removes the four characters of the opening "---" line and of the closing "..." line. The
    // blank line before the latter stays, so the last section ends like the others.
    body.remove_prefix(4);
    body.remove_suffix(4);
    std::vector<std::string> sections;
    for (std::size_t start = 0; start < body.size();) {
        auto end = body.find("\n\n", start);
        ASSERT_NE(end, std::string_view::npos) << "a section without its blank line";
        std::string_view section = body.substr(start, end - start);
        // A section's name is what stands before its first colon. The search then goes on two
        // characters further, behind the blank line.
        sections.emplace_back(section.substr(0, section.find(':')));
        start = end + 2;
    }
    EXPECT_EQ(sections,
              (std::vector<std::string>{"WeekendInfo", "SessionInfo", "SplitTimeInfo", "DriverInfo"}));

    auto document = parse_session_info(text);
    ASSERT_TRUE(document) << document.error();
    EXPECT_EQ(document->find_path({"WeekendInfo", "EventType"})->text(), "Race");
    EXPECT_EQ(document->find_path({"WeekendInfo", "TeamRacing"})->integer(), 0);
    EXPECT_EQ(document->find_path({"SessionInfo", "CurrentSessionNum"})->integer(), 0);
    EXPECT_EQ(document->find_path({"SessionInfo", "Sessions"})->at(0)->find("SessionType")->text(), "Race");
    EXPECT_EQ(document->find_path({"DriverInfo", "PaceCarIdx"})->integer(), 0);
    const YamlValue* drivers = document->find_path({"DriverInfo", "Drivers"});
    // A field of four cars gives five drivers, because the pace car takes index 0.
    ASSERT_EQ(drivers->size(), 5u);
    EXPECT_EQ(drivers->at(0)->find("CarIsPaceCar")->integer(), 1);
    EXPECT_EQ(drivers->at(0)->find("LicColor")->written(), "0xffffff");
    EXPECT_EQ(drivers->at(2)->find("CarIsPaceCar")->integer(), 0);
}

} // namespace
