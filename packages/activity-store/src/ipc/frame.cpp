/*
 * Puts a body's length before it as four bytes, lowest first, and reads such a header back,
 * whatever the machine's byte order. The header itself is not counted: a body of 300 bytes starts
 * with 2C 01 00 00.
 */
#include "activity_store/ipc/frame.hpp"

namespace activity_store::ipc {

std::string encode_frame(std::string_view body) {
    auto length = static_cast<std::uint32_t>(body.size());
    std::string frame;
    frame.reserve(frame_header_size + body.size());
    for (int shift = 0; shift < 32; shift += 8)
        frame.push_back(static_cast<char>((length >> shift) & 0xFF));
    frame.append(body);
    return frame;
}

std::uint32_t frame_length(const std::array<std::uint8_t, frame_header_size>& header) {
    // Each byte is widened before its shift, since a promoted int could be shifted into its sign
    // bit.
    return static_cast<std::uint32_t>(header[0]) | static_cast<std::uint32_t>(header[1]) << 8 |
           static_cast<std::uint32_t>(header[2]) << 16 | static_cast<std::uint32_t>(header[3]) << 24;
}

} // namespace activity_store::ipc
