#pragma once
// The frame of every message on the daemon's socket, both ways: the body's
// length N as 4 bytes little-endian, then the N bytes of the body (JSON text,
// no terminator). Nothing else: no header, separator or padding.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace activity_store::ipc {

inline constexpr std::size_t frame_header_size = 4;

// The longest request body the daemon reads (16 MiB, itself accepted).
// Responses have no limit.
inline constexpr std::uint32_t max_request_size = 16 * 1024 * 1024;

// The frame of `body`, ready to be sent with one write.
std::string encode_frame(std::string_view body);

// N from the 4 length bytes.
std::uint32_t frame_length(const std::array<std::uint8_t, frame_header_size>& header);

} // namespace activity_store::ipc
