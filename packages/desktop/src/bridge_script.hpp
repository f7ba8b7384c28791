#pragma once
// The page bridge script of one window, with its label, message token and
// the address of the page scheme's bridge path.

#include <string>
#include <string_view>

namespace desktop::detail {

std::string bridge_script(std::string_view label, std::string_view token, std::string_view bytes_endpoint);

} // namespace desktop::detail
