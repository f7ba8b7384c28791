/*
 * Checks event names and words the refusal. A name has 1 to 256 bytes, and comparing plain ASCII
 * ranges keeps the result independent of the locale, so an accented letter is refused.
 */
#include "desktop/event_name.hpp"

#include "base/text.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace desktop {

bool is_valid_event_name(std::string_view name) {
    return !name.empty() && name.size() <= 256 && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '/' || c == ':' || c == '_';
    });
}

std::string invalid_event_name_message(std::string_view name) {
    return fmt::format("invalid event name {}: only letters, digits, '-', '/', ':' and '_' are allowed",
                       base::text::quoted(name));
}

} // namespace desktop
