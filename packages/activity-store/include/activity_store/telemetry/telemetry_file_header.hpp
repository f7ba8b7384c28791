#pragma once
// The 16 bytes at the start of every telemetry file (the active file has
// none): "OBTM", version, flags, variant, a spare byte, the low 32 bits of
// the sample count (little-endian) and four reserved bytes.

#include <array>
#include <cstddef>
#include <cstdint>

namespace activity_store::telemetry {

inline constexpr std::size_t telemetry_header_size = 16;
inline constexpr std::array<std::uint8_t, 4> telemetry_magic{'O', 'B', 'T', 'M'};
inline constexpr std::uint8_t telemetry_format_version = 2;
// Readers take every version below this one.
inline constexpr std::uint8_t first_unreadable_version = 3;
// Bit 0: the body is a zstd-compressed block; clear, the block is stored plain.
inline constexpr std::uint8_t compressed_body_flag = 1;
inline constexpr std::uint8_t sample_file_variant = 60;
inline constexpr std::uint8_t extended_file_variant = 1;

struct TelemetryFileHeader {
    std::array<std::uint8_t, 4> magic = telemetry_magic;
    std::uint8_t version = telemetry_format_version;
    std::uint8_t flags = compressed_body_flag;
    std::uint8_t variant = sample_file_variant;
    std::uint8_t spare = 0;
    std::uint32_t sample_count = 0; // informational: readers trust the body's own count
    std::array<std::uint8_t, 4> reserved{};

    std::array<std::uint8_t, telemetry_header_size> encode() const;
    static TelemetryFileHeader decode(const std::array<std::uint8_t, telemetry_header_size>& bytes);

    bool readable() const { return magic == telemetry_magic && version < first_unreadable_version; }
    bool compressed() const { return (flags & compressed_body_flag) != 0; }
};

} // namespace activity_store::telemetry
