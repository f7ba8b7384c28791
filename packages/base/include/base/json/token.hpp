#pragma once
// One step of a JSON reader: a whole scalar, or the opening of a container.

#include <cstdint>
#include <string>
#include <string_view>

namespace base::json {

enum class TokenKind : std::uint8_t { Null, Bool, Signed, Unsigned, Float, String, ArrayBegin, ObjectBegin };

struct Token {
    TokenKind kind = TokenKind::Null;
    bool boolean = false;
    std::int64_t signed_value = 0;    // Signed: negative integers (and integers built as signed)
    std::uint64_t unsigned_value = 0; // Unsigned: integers that are not negative
    double float_value = 0;
    std::string_view string; // String; valid until the reader's next call
};

// How the reader messages describe a value they refuse: "null", "boolean `true`",
// "integer `5`", "floating point `1.0`", "string \"x\"", "sequence", "map".
std::string describe(const Token& token);

} // namespace base::json
