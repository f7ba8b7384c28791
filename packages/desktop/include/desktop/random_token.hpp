#pragma once
// Tokens that the page's bridge presents and that nobody may guess: a
// window's bridge token and the tickets of bytes answers.

#include <expected>
#include <string>

namespace desktop {

// 32 hexadecimal digits from the system's random source. When the source
// fails there is no token: a guessable one would let any page script speak
// for the window.
std::expected<std::string, std::string> random_hex_token();

} // namespace desktop
