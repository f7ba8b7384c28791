/*
 * Pulls JSON tokens from one text buffer, moving m_pos forward as it goes. A caller takes a value
 * with next_value; after an ArrayBegin or ObjectBegin it alternates next_element or next_key with
 * reading or skipping a value until the container reports its end, and finish then checks that
 * only whitespace is left. m_remaining_depth limits nesting, and m_container_opened tells the next
 * member call that no comma is due yet. Strings without escapes are returned as views of the
 * input; the others are built in m_scratch, which the next escaped string overwrites.
 */
#include "base/json/text_reader.hpp"

#include "base/expected.hpp"
#include "base/text.hpp"

#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace base::json {
namespace {

// The four bytes JSON allows between tokens; isspace would also accept vertical tab and form feed.
constexpr bool is_whitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
constexpr bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Bytes that end the quick scan through a string: the quote, the backslash
// and the control characters.
constexpr std::array<bool, 256> string_stops = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c)
        table[static_cast<std::size_t>(c)] = true;
    table['"'] = true;
    table['\\'] = true;
    return table;
}();

// Returns -1 for a byte that is not a hex digit, which parse_hex4 tests before shifting the digit
// in.
int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Converts a validated decimal number. from_chars refuses results that
// underflow; those (tiny and subnormal values) are read with strtod in the C
// locale, which keeps them exact whatever locale the process runs in.
std::optional<double> to_double(std::string_view digits) {
    double value = 0;
    // from_chars works on the unterminated slice, whereas strtod_l further down needs a terminated
    // copy.
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec == std::errc())
        return value;
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    std::string copy(digits);
    value = strtod_l(copy.c_str(), nullptr, c_locale);
    // Overflow is refused here while underflow passes: "1e400" becomes infinity and yields
    // nullopt, "1e-400" becomes 0.
    if (std::isinf(value))
        return std::nullopt;
    return value;
}

} // namespace

JsonError TextReader::error_at(std::size_t offset, std::string message) const {
    TextPosition position{1, 0};
    for (std::size_t i = 0; i < offset && i < m_text.size(); ++i) {
        if (m_text[i] == '\n') {
            ++position.line;
            position.column = 0;
        } else {
            ++position.column;
        }
    }
    return JsonError{std::move(message), position};
}

// Points at a byte that was looked at but not consumed by counting it as read, so an unwanted
// first byte is reported at column 1. The cap keeps the offset within the text when the input has
// already ended.
JsonError TextReader::peek_error(std::string_view message) const {
    return error_at(std::min(m_pos + 1, m_text.size()), std::string(message));
}

void TextReader::skip_whitespace() {
    while (m_pos < m_text.size() && is_whitespace(m_text[m_pos]))
        ++m_pos;
}

std::optional<char> TextReader::peek_non_whitespace() {
    skip_whitespace();
    if (m_pos >= m_text.size())
        return std::nullopt;
    return m_text[m_pos];
}

// Consumes the opening bracket and uses up one level of depth; each successful call is matched by
// one leave_container where the bracket closes. The test follows the decrement, so a counter at 3
// lets two containers open and refuses the third, with m_pos still on its bracket.
Expected<void> TextReader::enter_container() {
    if (--m_remaining_depth == 0)
        return fail_peek(syntax::recursion_limit);
    ++m_pos;
    // Tells the first next_member call inside that no comma comes before the member.
    m_container_opened = true;
    return {};
}

// Matches the letters after the first one, which the caller has already consumed. What follows the
// word is not looked at: "nullx" reads as null and leaves the x for the next call.
Expected<void> TextReader::parse_ident(std::string_view rest) {
    for (char expected : rest) {
        if (m_pos >= m_text.size())
            return fail(syntax::eof_value);
        if (m_text[m_pos++] != expected)
            return fail(syntax::expected_ident);
    }
    return {};
}

// Reads one value, or just the opening bracket of a container, whose members are then fetched with
// next_element or next_key. The first byte alone decides the kind. On failure m_pos is not moved
// back to the start of the value.
Expected<Token> TextReader::next_value() {
    skip_whitespace();
    if (m_pos >= m_text.size())
        return fail_peek(syntax::eof_value);
    Token token;
    switch (m_text[m_pos]) {
    case 'n':
        ++m_pos;
        KW_TRY(parse_ident("ull"));
        token.kind = TokenKind::Null;
        return token;
    case 't':
        ++m_pos;
        KW_TRY(parse_ident("rue"));
        token.kind = TokenKind::Bool;
        token.boolean = true;
        return token;
    case 'f':
        ++m_pos;
        KW_TRY(parse_ident("alse"));
        token.kind = TokenKind::Bool;
        return token;
    case '"': {
        ++m_pos;
        auto text = parse_string();
        if (!text)
            return std::unexpected(std::move(text).error());
        token.kind = TokenKind::String;
        token.string = *text;
        return token;
    }
    case '[':
        KW_TRY(enter_container());
        token.kind = TokenKind::ArrayBegin;
        return token;
    case '{':
        KW_TRY(enter_container());
        token.kind = TokenKind::ObjectBegin;
        return token;
    default:
        if (m_text[m_pos] == '-' || is_digit(m_text[m_pos]))
            return parse_number();
        return fail_peek(syntax::expected_value);
    }
}

// Moves to the next member of the open container: its first byte, or nothing
// once the closing `close` has been read.
Expected<std::optional<char>> TextReader::next_member(char close, std::string_view eof_message,
                                                      std::string_view comma_or_end_message) {
    skip_whitespace();
    if (m_pos >= m_text.size())
        return fail_peek(eof_message);
    char c = m_text[m_pos];
    // Tested before the opened flag and the comma, so an empty container ends here as well.
    if (c == close) {
        ++m_pos;
        leave_container();
        // Still set if the container was empty. In "[[],1]" the outer array would then accept its
        // next element without a comma.
        m_container_opened = false;
        return std::optional<char>();
    }
    // A first member needs no comma, so its first byte is handed back unread. A leading comma, as
    // in "[,1]", comes back the same way and is refused when the value or key is read.
    if (m_container_opened) {
        m_container_opened = false;
        return std::optional<char>(c);
    }
    if (c != ',')
        return fail_peek(comma_or_end_message);
    ++m_pos;
    skip_whitespace();
    if (m_pos >= m_text.size())
        return fail_peek(syntax::eof_value);
    // A comma has just been consumed, so a closing bracket now means something like "[1,]".
    if (m_text[m_pos] == close)
        return fail_peek(syntax::trailing_comma);
    return std::optional<char>(m_text[m_pos]);
}

// False means the closing bracket has been consumed; true means m_pos stands on an element, which
// must be read or skipped before the next call.
Expected<bool> TextReader::next_element() {
    auto member = KW_TRY(next_member(']', syntax::eof_list, syntax::expected_list_comma_or_end));
    return member.has_value();
}

// Consumes the key and its colon, so the member's value is what next_value or skip_value reads
// next. A key with escapes is a view of m_scratch and lasts only until another escaped string is
// parsed.
Expected<std::optional<std::string_view>> TextReader::next_key() {
    auto member = KW_TRY(next_member('}', syntax::eof_object, syntax::expected_object_comma_or_end));
    if (!member)
        return std::optional<std::string_view>();
    char c = *member;
    if (c != '"')
        return fail_peek(syntax::key_must_be_string);
    ++m_pos;
    auto key = parse_string();
    if (!key)
        return std::unexpected(std::move(key).error());
    skip_whitespace();
    if (m_pos >= m_text.size())
        return fail_peek(syntax::eof_object);
    if (m_text[m_pos] != ':')
        return fail_peek(syntax::expected_colon);
    ++m_pos;
    return std::optional<std::string_view>(*key);
}

// Closes an array once the caller has read as many elements as it wants, in place of a final
// next_element. For a pair, "[1,2]" succeeds, "[1,2,3]" fails as trailing characters and "[1,2,]"
// as a trailing comma.
Expected<void> TextReader::end_fixed_array() {
    skip_whitespace();
    if (m_pos >= m_text.size())
        return fail_peek(syntax::eof_list);
    char c = m_text[m_pos];
    if (c == ']') {
        ++m_pos;
        leave_container();
        // Still set if no element was read, and the enclosing container must not see it.
        m_container_opened = false;
        return {};
    }
    if (c == ',') {
        ++m_pos;
        skip_whitespace();
        if (m_pos < m_text.size() && m_text[m_pos] == ']')
            return fail_peek(syntax::trailing_comma);
    }
    return fail_peek(syntax::trailing_characters);
}

// Accepts a variant either as a plain string or as an object with that one key and null as its
// value: with the ids a and b, both "b" and {"b":null} give 1. The token in first is already
// consumed, so for an object m_pos is just past the brace.
Expected<std::size_t> TextReader::read_variant(const Token& first, std::span<const std::string_view> ids) {
    auto find = [&](std::string_view id) -> Expected<std::size_t> {
        for (std::size_t i = 0; i < ids.size(); ++i)
            if (ids[i] == id)
                return i;
        return std::unexpected(error(messages::unknown_variant(id, ids.data(), ids.size())));
    };
    if (first.kind == TokenKind::String)
        return find(first.string);
    if (first.kind != TokenKind::ObjectBegin)
        return fail(syntax::expected_value);

    // The single member is read by hand instead of through next_member, which would have cleared
    // the flag. Left set, it would let the enclosing container go on without a comma.
    m_container_opened = false;
    // Going through next_value rather than next_key lets a key of another type be reported with
    // the type it has.
    auto key = next_value();
    if (!key)
        return std::unexpected(std::move(key).error());
    if (key->kind != TokenKind::String)
        return std::unexpected(error(messages::invalid_type(describe(*key), "variant identifier")));
    // The id is resolved before next_value runs again, as that call may overwrite the buffer the
    // key was built in.
    std::size_t index = KW_TRY(find(std::string(key->string)));
    skip_whitespace();
    if (m_pos >= m_text.size())
        return fail_peek(syntax::eof_object);
    if (m_text[m_pos] != ':')
        return fail_peek(syntax::expected_colon);
    ++m_pos;
    auto unit = next_value();
    if (!unit)
        return std::unexpected(std::move(unit).error());
    if (unit->kind != TokenKind::Null)
        return std::unexpected(error(messages::invalid_type(describe(*unit), "unit")));
    skip_whitespace();
    if (m_pos >= m_text.size())
        return fail_peek(syntax::eof_object);
    // A second member is refused: after the null only the closing brace may follow.
    if (m_text[m_pos] != '}')
        return fail_peek(syntax::expected_value);
    ++m_pos;
    leave_container();
    return index;
}

// Call this after the outermost value; without it, "1 2" would pass with just the 1 read.
Expected<void> TextReader::finish() {
    skip_whitespace();
    if (m_pos < m_text.size())
        return fail_peek(syntax::trailing_characters);
    return {};
}

// Numbers follow the JSON grammar strictly. An integer without fraction and
// exponent that fits 64 bits is an integer (unsigned when not negative);
// everything else, "-0" included, is a float.
Expected<TextReader::NumberScan> TextReader::scan_number() {
    // Consumes the number and records what parse_number needs to pick a type: the sign, the
    // magnitude, and whether a fraction, an exponent or overflow rules out an integer.
    NumberScan scan;
    scan.start = m_pos;
    scan.negative = m_text[m_pos] == '-';
    if (scan.negative)
        ++m_pos;
    if (m_pos >= m_text.size())
        return fail(syntax::eof_value);
    // The callers saw a minus or a digit, so a byte that is not a digit can turn up here only
    // after a minus, as in "-x".
    char c = m_text[m_pos++];
    // A leading zero stands alone: "0.5" passes, "01" does not.
    if (c == '0') {
        if (m_pos < m_text.size() && is_digit(m_text[m_pos]))
            return fail_peek(syntax::invalid_number);
    } else if (c >= '1' && c <= '9') {
        scan.magnitude = static_cast<std::uint64_t>(c - '0');
        while (m_pos < m_text.size() && is_digit(m_text[m_pos])) {
            auto digit = static_cast<std::uint64_t>(m_text[m_pos] - '0');
            // Tests for overflow before multiplying. At 1844674407370955161 a next digit of 5
            // still fits and gives the 64-bit maximum, while a 6 lowers the limit to
            // 1844674407370955160 and clears fits. The flag is not set again, so the magnitude
            // goes unused from then on and the number is converted from its text.
            if (scan.magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
                scan.fits = false;
            else
                scan.magnitude = scan.magnitude * 10 + digit;
            ++m_pos;
        }
    } else {
        return fail(syntax::invalid_number);
    }
    if (m_pos < m_text.size() && m_text[m_pos] == '.') {
        scan.integral = false;
        ++m_pos;
        std::size_t digits = 0;
        while (m_pos < m_text.size() && is_digit(m_text[m_pos])) {
            ++m_pos;
            ++digits;
        }
        // "1." at the end of the text counts as cut short, "1.x" as malformed.
        if (digits == 0)
            return fail_peek(m_pos < m_text.size() ? syntax::invalid_number : syntax::eof_value);
    }
    if (m_pos < m_text.size() && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
        scan.integral = false;
        ++m_pos;
        if (m_pos < m_text.size() && (m_text[m_pos] == '+' || m_text[m_pos] == '-'))
            ++m_pos;
        if (m_pos >= m_text.size())
            return fail(syntax::eof_value);
        // At least one digit is required, with or without a sign: "1e5" and "1e+5" pass, "1e+x"
        // does not.
        if (!is_digit(m_text[m_pos++]))
            return fail(syntax::invalid_number);
        while (m_pos < m_text.size() && is_digit(m_text[m_pos]))
            ++m_pos;
    }
    return scan;
}

// Tries unsigned, then signed, and leaves the rest to a double, so an integer beyond 64 bits loses
// precision instead of failing: 18446744073709551616 becomes a Float.
Expected<Token> TextReader::parse_number() {
    NumberScan scan = KW_TRY(scan_number());
    Token token;
    if (scan.integral && scan.fits) {
        if (!scan.negative) {
            token.kind = TokenKind::Unsigned;
            token.unsigned_value = scan.magnitude;
            return token;
        }
        // Zero is kept out so that "-0" reaches the double conversion and keeps its sign. The
        // limit is 2^63, the magnitude of the smallest signed value: -9223372036854775808 is
        // Signed, one less is a Float.
        if (scan.magnitude != 0 && scan.magnitude <= (std::uint64_t{1} << 63)) {
            token.kind = TokenKind::Signed;
            // Negating while unsigned avoids signed overflow at 2^63. For 5, 0 - 5 wraps to 2^64 -
            // 5, which casts to -5.
            token.signed_value = static_cast<std::int64_t>(0 - scan.magnitude);
            return token;
        }
    }
    auto value = to_double(m_text.substr(scan.start, m_pos - scan.start));
    if (!value)
        return fail(syntax::number_out_of_range);
    token.kind = TokenKind::Float;
    token.float_value = *value;
    return token;
}

// Reads exactly four hex digits, the highest first: "00e9" goes through 0, 0, 0xe and 0xe9.
Expected<std::uint16_t> TextReader::parse_hex4() {
    // Fewer than four bytes left counts as a string cut short, not as a bad escape. Past this
    // check the loop can index without testing the end.
    if (m_pos + 4 > m_text.size()) {
        m_pos = m_text.size();
        return fail(syntax::eof_string);
    }
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
        int digit = hex_value(m_text[m_pos++]);
        if (digit < 0)
            return fail(syntax::invalid_escape);
        value = (value << 4) | static_cast<unsigned>(digit);
    }
    return static_cast<std::uint16_t>(value);
}

// Decodes one escape whose backslash is already consumed and appends the result to out. Surrogates
// are accepted only as a high half directly followed by an escaped low half; either one alone
// fails.
Expected<void> TextReader::parse_escape(std::string& out) {
    if (m_pos >= m_text.size())
        return fail(syntax::eof_string);
    switch (m_text[m_pos++]) {
    case '"':
        out.push_back('"');
        return {};
    case '\\':
        out.push_back('\\');
        return {};
    case '/':
        out.push_back('/');
        return {};
    case 'b':
        out.push_back('\b');
        return {};
    case 'f':
        out.push_back('\f');
        return {};
    case 'n':
        out.push_back('\n');
        return {};
    case 'r':
        out.push_back('\r');
        return {};
    case 't':
        out.push_back('\t');
        return {};
    case 'u':
        break;
    default:
        return fail(syntax::invalid_escape);
    }
    std::uint16_t first = KW_TRY(parse_hex4());
    if (first >= 0xDC00 && first <= 0xDFFF)
        return fail(syntax::lone_leading_surrogate);
    // Outside the surrogate range the four digits are the whole code point.
    if (first < 0xD800 || first > 0xDBFF) {
        text::append_code_point(out, first);
        return {};
    }
    for (char expected : {'\\', 'u'}) {
        if (m_pos >= m_text.size())
            return fail(syntax::eof_string);
        if (m_text[m_pos++] != expected)
            return fail(syntax::unexpected_end_of_hex_escape);
    }
    std::uint16_t second = KW_TRY(parse_hex4());
    if (second < 0xDC00 || second > 0xDFFF)
        return fail(syntax::lone_leading_surrogate);
    text::append_code_point(out, 0x10000 + ((static_cast<char32_t>(first - 0xD800) << 10) |
                                            static_cast<char32_t>(second - 0xDC00)));
    return {};
}

// Starts just after the opening quote and consumes the closing one. Nothing is copied until the
// first escape: for ab\ncd, "ab" goes to m_scratch when the backslash is met, the newline is
// appended, and the next round adds "cd".
Expected<std::string_view> TextReader::parse_string() {
    const std::size_t start = m_pos;
    bool escaped = false;
    while (true) {
        std::size_t chunk = m_pos;
        // The cast matters: bytes above 0x7F can be negative as char and would index outside the
        // table.
        while (m_pos < m_text.size() && !string_stops[static_cast<unsigned char>(m_text[m_pos])])
            ++m_pos;
        // Still false on the round that finds the first escape, whose prefix is copied further
        // down, so no chunk goes in twice.
        if (escaped)
            m_scratch.append(m_text.data() + chunk, m_pos - chunk);
        if (m_pos >= m_text.size())
            return fail(syntax::eof_string);
        char c = m_text[m_pos];
        if (c == '"') {
            std::string_view result =
                escaped ? std::string_view(m_scratch) : m_text.substr(start, m_pos - start);
            ++m_pos;
            // Checked once over the finished text, since the scan lets bytes from 0x80 up through.
            if (!text::is_valid_utf8(result))
                return fail(syntax::invalid_unicode);
            return result;
        }
        if (c == '\\') {
            if (!escaped) {
                escaped = true;
                m_scratch.assign(m_text.data() + start, m_pos - start);
            }
            ++m_pos;
            KW_TRY(parse_escape(m_scratch));
            continue;
        }
        ++m_pos;
        return fail(syntax::control_character);
    }
}

Expected<void> TextReader::skip_string() {
    while (true) {
        while (m_pos < m_text.size() && !string_stops[static_cast<unsigned char>(m_text[m_pos])])
            ++m_pos;
        if (m_pos >= m_text.size())
            return fail(syntax::eof_string);
        char c = m_text[m_pos];
        if (c == '"') {
            ++m_pos;
            return {};
        }
        if (c != '\\')
            return fail(syntax::control_character);
        ++m_pos;
        if (m_pos >= m_text.size())
            return fail(syntax::eof_string);
        switch (m_text[m_pos++]) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            break;
        case 'u':
            KW_TRY(parse_hex4());
            break;
        default:
            return fail(syntax::invalid_escape);
        }
    }
}

// Skips one value with an explicit stack of open containers instead of
// recursion; the stack is the only thing that grows with the nesting.
Expected<void> TextReader::skip_value() {
    // A call that failed midway may have left brackets behind. Since enter_container is not used
    // here, skipped nesting does not draw on m_remaining_depth.
    m_skip_stack.clear();
    while (true) {
        // A value starts here.
        skip_whitespace();
        if (m_pos >= m_text.size())
            return fail_peek(syntax::eof_value);
        char c = m_text[m_pos];
        bool opened = false;
        switch (c) {
        case 'n':
            ++m_pos;
            KW_TRY(parse_ident("ull"));
            break;
        case 't':
            ++m_pos;
            KW_TRY(parse_ident("rue"));
            break;
        case 'f':
            ++m_pos;
            KW_TRY(parse_ident("alse"));
            break;
        case '"':
            ++m_pos;
            KW_TRY(skip_string());
            break;
        case '[':
        case '{':
            ++m_pos;
            m_skip_stack.push_back(c);
            opened = true;
            break;
        default:
            if (c == '-' || is_digit(c)) {
                KW_TRY(scan_number()); // syntax only: skipped numbers are never converted
                break;
            }
            return fail_peek(syntax::expected_value);
        }
        // After a value, or just inside a new container: close what ends here.
        bool accept_comma = !opened;
        // Each closing bracket takes one round. For {"a":[1,2]}, the comma after 1 leaves this
        // loop to read 2; then the bracket pops the array, the brace pops the object, and the
        // empty stack ends the call.
        while (true) {
            if (m_skip_stack.empty())
                return {};
            char frame = m_skip_stack.back();
            skip_whitespace();
            if (m_pos >= m_text.size())
                return fail_peek(frame == '[' ? syntax::eof_list : syntax::eof_object);
            char next = m_text[m_pos];
            // Not accepted right after an opening bracket, so "[,1]" falls through and fails as a
            // value. After a comma no closing bracket is looked for, so "[1,]" fails as a value
            // too.
            if (accept_comma && next == ',') {
                ++m_pos;
                break;
            }
            if ((frame == '[' && next == ']') || (frame == '{' && next == '}')) {
                ++m_pos;
                m_skip_stack.pop_back();
                accept_comma = true;
                continue;
            }
            if (accept_comma)
                return fail_peek(frame == '[' ? syntax::expected_list_comma_or_end
                                              : syntax::expected_object_comma_or_end);
            break;
        }
        // An empty stack has already returned above, so back() is valid.
        if (m_skip_stack.back() == '{') {
            // An object member: its key and colon, then its value.
            skip_whitespace();
            if (m_pos >= m_text.size())
                return fail_peek(syntax::eof_object);
            if (m_text[m_pos] != '"')
                return fail_peek(syntax::key_must_be_string);
            ++m_pos;
            KW_TRY(skip_string());
            skip_whitespace();
            if (m_pos >= m_text.size())
                return fail_peek(syntax::eof_object);
            if (m_text[m_pos] != ':')
                return fail_peek(syntax::expected_colon);
            ++m_pos;
        }
    }
}

} // namespace base::json
