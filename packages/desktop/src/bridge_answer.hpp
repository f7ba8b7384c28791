#pragma once
// A call's answer as the page's bridge reads it: {"ok":true,"value":<JSON>}
// or {"ok":false,"error":"<text>"}, and, on the script-message channel,
// whose reply is text, {"ok":true,"bytes":"<ticket>"} for bytes the bridge
// then takes over the page scheme.

#include "base/command_result.hpp"

#include <string>
#include <string_view>

namespace desktop::detail {

// Not for a bytes answer.
std::string answer_envelope(const base::CommandResult& result);
std::string bytes_ticket_envelope(std::string_view ticket);

} // namespace desktop::detail
