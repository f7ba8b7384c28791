#pragma once
// Event names: letters, digits and "-", "/", ":", "_" ("deep-link-received",
// "popup:show-message", "deep-link://new-url").

#include <string>
#include <string_view>

namespace desktop {

bool is_valid_event_name(std::string_view name);
std::string invalid_event_name_message(std::string_view name);

} // namespace desktop
