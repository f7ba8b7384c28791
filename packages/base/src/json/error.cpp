/*
 * Builds the texts of JSON failures. The message functions only format what they are given, while
 * describe turns a token into a phrase naming its kind and, for scalars other than null, its
 * value. A position is added only when JsonError::text is called, so the stored message stays free
 * of it.
 */
#include "base/json/error.hpp"

#include "base/json/number_format.hpp"
#include "base/json/token.hpp"
#include "base/text.hpp"

#include <fmt/format.h>

namespace base::json {

std::string JsonError::text() const {
    if (!position)
        return message;
    return fmt::format("{} at line {} column {}", message, position->line, position->column);
}

namespace messages {

std::string invalid_type(std::string_view found, std::string_view wanted) {
    return fmt::format("invalid type: {}, expected {}", found, wanted);
}

std::string invalid_integer_value(std::string_view integer, std::string_view wanted) {
    return fmt::format("invalid value: integer `{}`, expected {}", integer, wanted);
}

std::string missing_field(std::string_view key) {
    return fmt::format("missing field `{}`", key);
}

std::string duplicate_field(std::string_view key) {
    return fmt::format("duplicate field `{}`", key);
}

std::string invalid_length_struct(std::size_t length, std::string_view name, std::size_t count) {
    return fmt::format("invalid length {}, expected struct {} with {} elements", length, name, count);
}

std::string invalid_length_fewer(std::size_t length) {
    return fmt::format("invalid length {}, expected fewer elements in array", length);
}

// The ids appear in array order: "x" against "a" and "b" ends in "expected one of `a`, `b`". With
// a count of 0 the array is not read and the text ends after "one of ".
std::string unknown_variant(std::string_view id, const std::string_view* ids, std::size_t id_count) {
    std::string out = fmt::format("unknown variant `{}`, expected one of ", id);
    for (std::size_t i = 0; i < id_count; ++i) {
        if (i)
            out += ", ";
        out += '`';
        out += ids[i];
        out += '`';
    }
    return out;
}

} // namespace messages

std::string describe(const Token& token) {
    switch (token.kind) {
    case TokenKind::Null:
        return "null";
    case TokenKind::Bool:
        return token.boolean ? "boolean `true`" : "boolean `false`";
    case TokenKind::Signed:
        return fmt::format("integer `{}`", token.signed_value);
    case TokenKind::Unsigned:
        return fmt::format("integer `{}`", token.unsigned_value);
    case TokenKind::Float:
        // display_float writes no exponent, so 1e20 appears as 1 followed by twenty zeros and
        // ".0".
        return fmt::format("floating point `{}`", display_float(token.float_value));
    case TokenKind::String:
        // Quoting escapes control characters, so a string holding a line break still gives a
        // one-line description.
        return "string " + text::quoted(token.string);
    case TokenKind::ArrayBegin:
        return "sequence";
    case TokenKind::ObjectBegin:
        return "map";
    }
    // Reached only by a kind without a case above.
    return "null";
}

} // namespace base::json
