#pragma once
// A bridge message that carries bytes, as the page's bridge sends it to the
// page scheme (a POST to `bridge_path`, whose body WebKitGTK 2.40+ hands
// over): a 4-byte little-endian length, that many bytes of the message's
// JSON ({t, k, n, a} as on the script-message channel, plus "b": a list of
// [argument name, byte count]), then the bytes of those arguments one after
// the other. Each of them becomes a binary value of "a", which the commands
// read as bytes. A recording of a minute thus crosses as its 1.9 MB rather
// than as 6.7 MB of JSON numbers.

#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace desktop {

inline constexpr std::string_view bridge_path = "/.kerbwise/bridge";
inline constexpr std::size_t max_bridge_frame_bytes = 64 * 1024 * 1024;

// The message with its byte arguments in "a"; "The bridge message is
// malformed" for anything else.
std::expected<nlohmann::json, std::string> decode_bridge_frame(std::string_view body);

} // namespace desktop
