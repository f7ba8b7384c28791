#pragma once
// A response body as text: decoded in the character set its Content-Type
// names (UTF-8 when it names none or one this system does not know), every
// byte that does not decode replaced by U+FFFD.

#include "desktop/http_client.hpp"

#include <string>
#include <string_view>

namespace desktop {

std::string body_text(const HttpResponse& response);

// The "charset" parameter of a Content-Type value, lower-cased; empty when none.
std::string content_type_charset(std::string_view content_type);

} // namespace desktop
