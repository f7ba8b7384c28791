#pragma once
// Text helpers shared by the programs.

#include <string>
#include <string_view>

namespace base::text {

// The text between double quotes with double quotes, backslashes and control
// characters escaped ("\"a\\\\b\\n\""), as log lines and messages show texts
// and paths.
std::string quoted(std::string_view text);

// The text with its control characters (C0, DEL and C1, U+0080 to U+009F)
// written as escapes ("\\n", "\\u{1b}", "\\u{9b}") and each byte that is no
// part of valid UTF-8 as "\\x{ff}"; everything else, backslashes, quotes and
// letters of every script among it, unchanged. Log lines show every message
// this way: outside text in a message can neither start a line of its own
// nor reach a terminal as a command.
std::string escape_controls(std::string_view text);

// Lower-cases A to Z only. (The one non-ASCII character whose lower-case form
// is ASCII, U+212A KELVIN SIGN, matters to none of our comparisons.)
std::string ascii_lower(std::string_view text);

bool is_valid_utf8(std::string_view text);

// Appends one code point as UTF-8.
void append_code_point(std::string& out, char32_t code_point);

// Appends the text, every invalid UTF-8 sequence replaced by U+FFFD.
void append_utf8_lossy(std::string& out, std::string_view text);

// Decodes Windows-1252 (the simulator's session-information text) to UTF-8.
// The five unassigned bytes map to the C1 controls of the same number.
std::string windows1252_to_utf8(std::string_view text);

// Encodes UTF-8 as Windows-1252, the reverse of windows1252_to_utf8; a
// character the code page lacks, and an invalid sequence, become "?".
std::string utf8_to_windows1252(std::string_view text);

} // namespace base::text
