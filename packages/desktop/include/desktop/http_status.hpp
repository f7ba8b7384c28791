#pragma once
// The standard reason phrases of HTTP status codes, for messages that show a
// status the way people read it ("404 Not Found").

#include <optional>
#include <string>
#include <string_view>

namespace desktop {

// The registered reason phrase, or nothing for a code without one.
std::optional<std::string_view> reason_phrase(long status);

// "404 Not Found"; a code without a phrase stands alone ("599").
std::string describe_status(long status);

} // namespace desktop
