#pragma once
// The one error of JSON reading: a message in the reader's fixed wording and,
// when the input was text, the place where reading stopped.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace base::json {

struct TextPosition {
    std::size_t line = 0;   // from 1
    std::size_t column = 0; // bytes since the start of the line
};

struct JsonError {
    std::string message;
    std::optional<TextPosition> position;

    // The message, followed by " at line L column C" when a position is known.
    std::string text() const;
};

template <class T>
using Expected = std::expected<T, JsonError>;

// Message builders for the fixed texts shared by every reader.
namespace messages {
std::string invalid_type(std::string_view found, std::string_view wanted);
std::string invalid_integer_value(std::string_view integer, std::string_view wanted);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string invalid_length_struct(std::size_t length, std::string_view name, std::size_t count);
std::string invalid_length_fewer(std::size_t length);
std::string unknown_variant(std::string_view id, const std::string_view* ids, std::size_t id_count);
inline constexpr std::string_view single_key_map = "invalid value: map, expected map with a single key";
} // namespace messages

// The syntax messages of the text reader.
namespace syntax {
inline constexpr std::string_view eof_list = "EOF while parsing a list";
inline constexpr std::string_view eof_object = "EOF while parsing an object";
inline constexpr std::string_view eof_string = "EOF while parsing a string";
inline constexpr std::string_view eof_value = "EOF while parsing a value";
inline constexpr std::string_view expected_colon = "expected `:`";
inline constexpr std::string_view expected_list_comma_or_end = "expected `,` or `]`";
inline constexpr std::string_view expected_object_comma_or_end = "expected `,` or `}`";
inline constexpr std::string_view expected_ident = "expected ident";
inline constexpr std::string_view expected_value = "expected value";
inline constexpr std::string_view invalid_escape = "invalid escape";
inline constexpr std::string_view invalid_number = "invalid number";
inline constexpr std::string_view number_out_of_range = "number out of range";
inline constexpr std::string_view invalid_unicode = "invalid unicode code point";
inline constexpr std::string_view control_character =
    "control character (\\u0000-\\u001F) found while parsing a string";
inline constexpr std::string_view key_must_be_string = "key must be a string";
inline constexpr std::string_view lone_leading_surrogate = "lone leading surrogate in hex escape";
inline constexpr std::string_view trailing_comma = "trailing comma";
inline constexpr std::string_view trailing_characters = "trailing characters";
inline constexpr std::string_view unexpected_end_of_hex_escape = "unexpected end of hex escape";
inline constexpr std::string_view recursion_limit = "recursion limit exceeded";
} // namespace syntax

} // namespace base::json
