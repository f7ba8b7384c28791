#pragma once
// Texts from clients as log lines show them: a request may carry megabytes,
// a log line takes a few hundred bytes of it.

#include <cstddef>
#include <string>
#include <string_view>

namespace telvane {

inline constexpr std::size_t logged_text_limit = 300;

// `text` whole when it fits in `limit` bytes; otherwise its first bytes up to
// a character boundary within the limit, then how long the whole was:
// "GetSession { session_id: "aaaa… (1048608 bytes)".
std::string clipped_for_log(std::string_view text, std::size_t limit = logged_text_limit);

} // namespace telvane
