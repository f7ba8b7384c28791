#pragma once
// The text of an HTTP response body, decoded by the character set its
// Content-Type names. Labels are read the way browsers read them: the
// Latin-1 and ASCII labels mean windows-1252, a byte-order mark overrides
// the label, an unknown label or none means UTF-8. Bytes that do not decode
// become U+FFFD.

#include <optional>
#include <string>
#include <string_view>

namespace kerbwise {

// The charset parameter of a Content-Type value, unquoted; none when absent.
std::optional<std::string> content_type_charset(std::string_view content_type);

std::string decode_response_text(std::string_view body, std::optional<std::string_view> content_type);

} // namespace kerbwise
