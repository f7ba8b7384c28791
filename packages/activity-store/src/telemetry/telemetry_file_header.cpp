/*
 * Packs the header fields into fixed byte positions and unpacks them again; neither direction
 * validates anything, so callers test the decoded header themselves.
 */
#include "activity_store/telemetry/telemetry_file_header.hpp"

#include <algorithm>

namespace activity_store::telemetry {

std::array<std::uint8_t, telemetry_header_size> TelemetryFileHeader::encode() const {
    std::array<std::uint8_t, telemetry_header_size> bytes{};
    std::copy(magic.begin(), magic.end(), bytes.begin());
    bytes[4] = version;
    bytes[5] = flags;
    bytes[6] = variant;
    bytes[7] = spare;
    // Lowest byte first on any machine: 1000 (0x3E8) is stored as E8 03 00 00.
    for (std::size_t i = 0; i < 4; ++i)
        bytes[8 + i] = static_cast<std::uint8_t>(sample_count >> (8 * i));
    std::copy(reserved.begin(), reserved.end(), bytes.begin() + 12);
    return bytes;
}

TelemetryFileHeader
TelemetryFileHeader::decode(const std::array<std::uint8_t, telemetry_header_size>& bytes) {
    TelemetryFileHeader header;
    std::copy_n(bytes.begin(), 4, header.magic.begin());
    header.version = bytes[4];
    header.flags = bytes[5];
    header.variant = bytes[6];
    header.spare = bytes[7];
    header.sample_count = 0;
    // Widened before the shift, since a byte of 128 or more shifted by 24 would not fit a signed
    // int.
    for (std::size_t i = 0; i < 4; ++i)
        header.sample_count |= static_cast<std::uint32_t>(bytes[8 + i]) << (8 * i);
    std::copy_n(bytes.begin() + 12, 4, header.reserved.begin());
    return header;
}

} // namespace activity_store::telemetry
