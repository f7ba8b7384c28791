#pragma once
// The page bridge script of one window, with its label and message token.

#include <string>
#include <string_view>

namespace desktop::detail {

std::string bridge_script(std::string_view label, std::string_view token);

} // namespace desktop::detail
