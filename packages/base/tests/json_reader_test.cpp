// The strict reader: the same typed reading over JSON text and over parsed
// values, with the reader's exact messages.

#include "base/json/command_args.hpp"
#include "base/json/read.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace {

using base::json::field;
using base::json::Presence;

enum class Colour { Red, DarkBlue };
// Names pair with enumerators by position, so "dark_blue" stands for DarkBlue only while both
// lists keep the same order.
constexpr std::array<std::string_view, 2> colour_ids = {"red", "dark_blue"};
// The unnamed parameter carries only the type, letting argument-dependent lookup find this
// overload for Colour.
constexpr std::span<const std::string_view> enum_ids(std::type_identity<Colour>) {
    return colour_ids;
}

struct Sample {
    std::string id;
    std::int32_t lap = 0;
    std::int64_t stamp = 0;
    double time = 0;
    bool player = false;
    // May be left out or null without an error; both leave it empty.
    std::optional<double> position;
    std::vector<std::string> tags;
    Colour colour = Colour::Red;
    std::int32_t count = 0;
};

// The order here is part of what is tested. The array form fills fields by position, and a
// missing-field message names the first absent one in this order, so {"lap":1} reports `id`.
// Adding a field also changes the "9 elements" in the expected messages.
constexpr auto record_description(std::type_identity<Sample>) {
    return base::json::record<Sample>("Sample", field<&Sample::id>("id"), field<&Sample::lap>("lap"),
                                      field<&Sample::stamp>("stamp"), field<&Sample::time>("time"),
                                      field<&Sample::player>("player"), field<&Sample::position>("position"),
                                      field<&Sample::tags>("tags"), field<&Sample::colour>("colour"),
                                      field<&Sample::count>("count", Presence::DefaultWhenAbsent));
}

// Leaves out colour, which the two helpers below add, and position and count, which may be absent.
const std::string body_without_colour = R"("id":"a","lap":1,"stamp":2,"time":3.5,"player":true,"tags":[])";
// Whatever is passed as extra must begin with its own comma, as it follows the colour member
// directly.
std::string object(const std::string& extra) {
    return "{" + body_without_colour + R"(,"colour":"red")" + extra + "}";
}
// The argument is raw JSON, so a string value has to bring its own quotes.
std::string with_colour(const std::string& colour) {
    return "{" + body_without_colour + R"(,"colour":)" + colour + "}";
}

// Compares on message, which holds the wording alone; the place in the text is added by text().
std::string text_error(const std::string& text) {
    auto result = base::json::from_text<Sample>(text);
    return result ? "ok" : result.error().message;
}

// The input is parsed by nlohmann::json first, which throws on malformed JSON, so only valid
// documents can be used here.
std::string value_error(const std::string& text) {
    auto result = base::json::from_value<Sample>(nlohmann::json::parse(text));
    return result ? "ok" : result.error().message;
}

// One input with its expected message, or "ok" when reading succeeds.
struct Case {
    std::string input;
    std::string message;
};

// Messages that both readers give alike.
TEST(JsonReader, RecordMessagesFromBothSources) {
    // Many records are incomplete on purpose, because a wrong value is reported as soon as it is
    // met while absent fields are looked for only at the end. So {"id":"a","tags":"x"} complains
    // about tags, not about the missing `lap`. Count may be absent, but an explicit null is
    // refused, and the array form needs it as a ninth element. The integers 2147483648 and
    // -2147483649 lie one step outside the i32 range.
    const std::vector<Case> cases = {
        {object(""), "ok"},
        {object(R"(,"unknown":{"deep":[1,2,{"x":null}]})"), "ok"},
        {object(R"(,"position":null)"), "ok"},
        {object(R"(,"count":7)"), "ok"},
        {object(R"(,"count":null)"), "invalid type: null, expected i32"},
        {R"({"id":"a"})", "missing field `lap`"},
        {R"({"lap":1})", "missing field `id`"},
        {R"({"id":"a","lap":3.0})", "invalid type: floating point `3.0`, expected i32"},
        {R"({"id":"a","lap":2147483648})", "invalid value: integer `2147483648`, expected i32"},
        {R"({"id":"a","lap":-2147483649})", "invalid value: integer `-2147483649`, expected i32"},
        {R"({"id":"a","lap":"1"})", "invalid type: string \"1\", expected i32"},
        {R"({"id":"a","lap":1,"stamp":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"id":"a","lap":1,"stamp":1,"time":"x"})", "invalid type: string \"x\", expected f64"},
        {R"({"id":"a","lap":1,"stamp":1,"time":1,"player":1})",
         "invalid type: integer `1`, expected a boolean"},
        {R"({"id":{}})", "invalid type: map, expected a string"},
        {R"({"id":[1]})", "invalid type: sequence, expected a string"},
        {R"({"id":"a\"b\\c\n"})", "missing field `lap`"},
        {R"({"id":"a","tags":"x"})", "invalid type: string \"x\", expected a sequence"},
        {R"({"id":"a","tags":["x",5]})", "invalid type: integer `5`, expected a string"},
        {R"({"id":"a","tags":[true]})", "invalid type: boolean `true`, expected a string"},
        {R"({"id":-0.0})", "invalid type: floating point `-0.0`, expected a string"},
        {R"({"id":1e300})",
         "invalid type: floating point `1" + std::string(300, '0') + ".0`, expected a string"},
        {"null", "invalid type: null, expected struct Sample"},
        {"\"x\"", "invalid type: string \"x\", expected struct Sample"},
        {"5", "invalid type: integer `5`, expected struct Sample"},
        {R"(["a",1,2])", "invalid length 3, expected struct Sample with 9 elements"},
        {"[]", "invalid length 0, expected struct Sample with 9 elements"},
        {R"(["a",1,2,3.5,true,null,[],"red",4])", "ok"},
        {R"(["a",1,2,3.5,true,null,[],"red"])", "invalid length 8, expected struct Sample with 9 elements"},
        {with_colour(R"("Red")"), "unknown variant `Red`, expected one of `red`, `dark_blue`"},
        {with_colour(R"({"dark_blue":null})"), "ok"},
        {with_colour(R"({"dark_blue":1})"), "invalid type: integer `1`, expected unit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(value_error(c.input), c.message);
        std::string text = text_error(c.input);
        // Drops a position if there is one; when " at line" is not found, substr keeps the whole
        // message.
        EXPECT_EQ(text.substr(0, text.find(" at line")), c.message);
    }
}

// Where the two sources differ: duplicates exist only in text; extra array
// elements and odd enumeration forms are worded by each source.
TEST(JsonReader, SourceSpecificMessages) {
    // The value text "-" marks input that cannot be parsed into a value at all, so only the text
    // reader is tried.
    struct Pair {
        std::string input;
        std::string text;  // from JSON text (position left out)
        std::string value; // from a parsed value
    };
    // The repeated `id` is seen only by the text reader. Parsing into a value first keeps a single
    // `id`, so the complaint that remains is the missing `lap`. In the same way an extra tenth
    // element is trailing input for the text reader, but a countable length of 10 for a parsed
    // array.
    const std::vector<Pair> cases = {
        {R"({"id":"a","id":"b"})", "duplicate field `id`", "missing field `lap`"},
        {R"(["a",1,2,3.5,true,null,[],"red",4,5])", "trailing characters",
         "invalid length 10, expected fewer elements in array"},
        {R"(["a",1,2,3.5,true,null,[],"red",4,])", "trailing comma", "-"},
        {with_colour("5"), "expected value", "invalid type: integer `5`, expected string or map"},
        {with_colour("null"), "expected value", "invalid type: null, expected string or map"},
        {with_colour("{}"), "expected value", "invalid value: map, expected map with a single key"},
        {with_colour(R"({"red":null,"dark_blue":null})"), "expected value",
         "invalid value: map, expected map with a single key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        std::string text = text_error(c.input);
        EXPECT_EQ(text.substr(0, text.find(" at line")), c.text);
        // Without this check the trailing comma case would throw inside the parser instead of
        // testing the value reader.
        if (c.value != "-") {
            EXPECT_EQ(value_error(c.input), c.value);
        }
    }
}

TEST(JsonReader, ReadsValuesExactly) {
    auto sample = base::json::from_text<Sample>(
        R"({"tags":["x","\u00e9\ud83d\ude00"],"id":"a\tb","lap":-2147483648,"stamp":-9223372036854775808,)"
        R"("time":12,"player":false,"position":null,"colour":{"dark_blue":null},"extra":[[[]]]})");
    // An assertion rather than an expectation, as the lines below dereference the result.
    ASSERT_TRUE(sample) << sample.error().text();
    EXPECT_EQ(sample->id, "a\tb");
    EXPECT_EQ(sample->lap, INT32_MIN);
    EXPECT_EQ(sample->stamp, INT64_MIN);
    // The text has the integer 12, which a floating point field accepts.
    EXPECT_EQ(sample->time, 12.0);
    EXPECT_FALSE(sample->position);
    EXPECT_EQ(sample->tags, (std::vector<std::string>{"x", "\xC3\xA9\xF0\x9F\x98\x80"}));
    EXPECT_EQ(sample->colour, Colour::DarkBlue);
    // The key is absent, so the field keeps its default.
    EXPECT_EQ(sample->count, 0);
}

// Syntax messages of the text reader, with the place where reading stopped.
TEST(JsonReader, SyntaxMessagesWithPositions) {
    using base::json::TextReader;
    // Reads one whole document in three steps that can each fail: the first token, the rest of the
    // value that token begins, and the check that only whitespace follows. The last step is what
    // rejects "{} {}".
    auto generic = [](const std::string& text) {
        TextReader reader(text);
        nlohmann::json out;
        auto token = reader.next_value();
        if (!token)
            return token.error().text();
        auto read = base::json::read_generic(reader, *token, out);
        if (!read)
            return read.error().text();
        auto end = reader.finish();
        return end ? std::string("ok") : end.error().text();
    };
    const std::vector<Case> cases = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   \n ", "EOF while parsing a value at line 2 column 1"},
        {"[1,2", "EOF while parsing a list at line 1 column 4"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"trux", "expected ident at line 1 column 4"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"+1", "expected value at line 1 column 1"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
        {"01", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.x", "invalid number at line 1 column 3"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"1e400", "number out of range at line 1 column 5"},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{} {}", "trailing characters at line 1 column 4"},
        {" {}\t\r\n ", "ok"},
        {"1e-400", "ok"},
        {"[18446744073709551616, -9223372036854775809, 4.9e-324]", "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(generic(c.input), c.message);
    }
}

TEST(JsonReader, ClassifiesNumbersLikeTheWireFormat) {
    // Dereferences without a check, so it is only for input that starts with a valid token.
    auto token = [](const std::string& text) { return *base::json::TextReader(text).next_value(); };
    using base::json::TokenKind;
    // The pairs sit on both sides of the limits: 18446744073709551615 is 2^64 - 1 and
    // -9223372036854775808 is -2^63. One step further no 64-bit integer fits and the number
    // becomes a Float.
    EXPECT_EQ(token("18446744073709551615").kind, TokenKind::Unsigned);
    EXPECT_EQ(token("18446744073709551616").kind, TokenKind::Float);
    EXPECT_EQ(token("-9223372036854775808").kind, TokenKind::Signed);
    EXPECT_EQ(token("-9223372036854775809").kind, TokenKind::Float);
    // An integer cannot hold a negative zero, so "-0" has to be a Float for its sign to survive.
    EXPECT_EQ(token("-0").kind, TokenKind::Float);
    EXPECT_TRUE(std::signbit(token("-0").float_value));
    // The smallest positive double; it must not be flushed to zero.
    EXPECT_EQ(token("4.9e-324").float_value, 4.9e-324);
}

// 32-bit floats take the nearest value; what rounds past the range is an infinity.
TEST(JsonReader, NarrowsToF32Explicitly) {
    // A failed read is not expected here, so the result is dereferenced directly.
    auto f32 = [](const std::string& text) { return *base::json::from_text<float>(text); };
    const float max = std::numeric_limits<float>::max();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(f32("0.1"), 0.1f);
    // 16777217 is 2^24 + 1, halfway between two neighbouring floats, and the tie goes to the even
    // one, 16777216.
    EXPECT_EQ(f32("16777217"), 16777216.0f);
    EXPECT_EQ(f32("3.4028235e38"), max);
    EXPECT_EQ(f32("3.4028235677973362e38"), max); // just below the rounding boundary
    // The boundary lies halfway between the largest float, 2^128 - 2^104, and 2^128.
    EXPECT_EQ(f32("3.4028235677973366e38"), inf); // the boundary itself rounds to even: infinity
    EXPECT_EQ(f32("1e39"), inf);
    EXPECT_EQ(f32("-1e300"), -inf);
    // Less than half of the smallest positive float, about 1.4e-45, so the nearest value is zero.
    EXPECT_EQ(f32("1e-50"), 0.0f);
}

// nested(2, "1") gives "[[1]]".
std::string nested(std::size_t depth, const std::string& inner = "") {
    return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(JsonReader, NestingLimitAppliesToWhatIsReadOnly) {
    // Stops after the value without calling finish, since only the depth matters, and returns the
    // message without its position.
    auto read_generic = [](const std::string& text) {
        base::json::TextReader reader(text);
        nlohmann::json out;
        auto token = reader.next_value();
        if (!token)
            return token.error().message;
        auto read = base::json::read_generic(reader, *token, out);
        return read ? std::string("ok") : read.error().message;
    };
    // 127 levels are the deepest that read_generic accepts; one more fails with an error instead
    // of using more stack.
    EXPECT_EQ(read_generic(nested(127)), "ok");
    EXPECT_EQ(read_generic(nested(128)), "recursion limit exceeded");

    // Skipped values are exempt and skipped without recursion.
    EXPECT_EQ(text_error(object(R"(,"skip":)" + nested(100000))), "ok");
    // The first brace opens an object, so the second stands where a key should be. The error shows
    // that skipped input is still checked for syntax.
    EXPECT_EQ(text_error(object(R"(,"skip":)" + std::string(100000, '{'))), "key must be a string");
    // Nothing closes the arrays, so skipping runs to the end of the text. This failure comes
    // before the check for missing fields, though all of Sample's required ones are absent.
    EXPECT_EQ(text_error(R"({"skip":)" + std::string(100000, '[')), "EOF while parsing a list");
}

TEST(JsonReader, ReadsOnFromAnOffsetWithPositionsFromTheStart) {
    const std::string text = "{\"a\":\n  [1, x]}";
    // Reading starts at the bracket on the second line, with the part before it passed over
    // unread.
    base::json::TextReader reader(text, text.find('['));
    auto array = reader.next_value();
    ASSERT_TRUE(array);
    EXPECT_EQ(array->kind, base::json::TokenKind::ArrayBegin);
    // next_element has to be called before each value: it steps over the comma, and true means
    // that another element follows.
    ASSERT_TRUE(reader.next_element().value());
    EXPECT_EQ(reader.next_value()->unsigned_value, 1u);
    ASSERT_TRUE(reader.next_element().value());
    auto bad = reader.next_value();
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "expected value at line 2 column 7");
}

TEST(JsonReader, CommandArguments) {
    auto args = nlohmann::json::parse(R"({"sample":null,"limit":5,"tags":"x"})");
    // A key that is not there gets a message of its own, while the null under "sample" below is
    // passed to the reader and fails as a wrong type.
    auto missing = base::json::read_command_arg<Sample>(args, "sample_add", "other");
    EXPECT_EQ(missing.error(),
              "invalid args `other` for command `sample_add`: command sample_add missing required key other");
    auto null = base::json::read_command_arg<Sample>(args, "sample_add", "sample");
    EXPECT_EQ(null.error(),
              "invalid args `sample` for command `sample_add`: invalid type: null, expected struct Sample");
    EXPECT_EQ(*base::json::read_command_arg<std::int32_t>(args, "list", "limit"), 5);
    auto tags = base::json::read_command_arg<std::vector<std::string>>(args, "tag", "tags");
    EXPECT_EQ(tags.error(),
              "invalid args `tags` for command `tag`: invalid type: string \"x\", expected a sequence");
    // An absent key counts as success here: the dereference opens the result, and what it holds is
    // an empty optional.
    EXPECT_EQ(*base::json::read_optional_command_arg<std::int32_t>(args, "list", "absent"), std::nullopt);
}

TEST(JsonReader, TextMaps) {
    using Map = std::map<std::string, std::string>;
    auto args = nlohmann::json::parse(R"({"empty":{},"two":{"b":"2","a":"1"},"number":{"a":5},"null":null})");
    // An empty object is a valid map, unlike the null tested below.
    EXPECT_EQ(*base::json::read_command_arg<Map>(args, "send", "empty"), Map{});
    EXPECT_EQ(*base::json::read_command_arg<Map>(args, "send", "two"), (Map{{"a", "1"}, {"b", "2"}}));
    EXPECT_EQ(base::json::read_command_arg<Map>(args, "send", "number").error(),
              "invalid args `number` for command `send`: invalid type: integer `5`, expected a string");
    EXPECT_EQ(base::json::read_command_arg<Map>(args, "send", "null").error(),
              "invalid args `null` for command `send`: invalid type: null, expected a map");
    // A repeated key in a map is allowed and the last value wins, whereas a record refuses a
    // duplicate field. If reading failed, value_or would give an empty map and the comparison
    // would fail.
    EXPECT_EQ(base::json::from_text<Map>(R"({"a":"1","a":"2"})").value_or(Map{}), (Map{{"a", "2"}}));
}

} // namespace
