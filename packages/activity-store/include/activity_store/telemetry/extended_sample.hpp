#pragma once
// Extended samples: a 38-byte record of slower-changing readings per sample,
// kept per session until the end of recording and then written to
// "extended.bin" (header variant 1, one zstd frame of a u64 count and the
// records).

#include "activity_store/error.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace activity_store::telemetry {

inline constexpr std::size_t extended_record_size = 38;

struct ExtendedSample {
    float session_time = 0;
    std::uint16_t lap = 0;
    float track_pct = 0;
    std::array<std::uint8_t, 4> tire_temps{};     // per wheel, as tireTempAvg
    std::array<std::uint8_t, 4> tire_wear{};      // per wheel, percent left
    std::array<std::uint8_t, 4> tire_pressures{}; // per wheel
    std::uint16_t oil_temp = 0;
    std::uint16_t water_temp = 0;
    std::array<std::uint8_t, 12> extra{};

    bool operator==(const ExtendedSample&) const = default;
};

// Appends the 38-byte little-endian record.
void encode_extended_sample(const ExtendedSample& sample, std::vector<std::uint8_t>& out);

// Writes the records as the session's extended file. InvalidData "Failed to
// compress extended samples: …" or Io.
StoreResult<void> write_extended_file(const std::filesystem::path& path,
                                      const std::vector<ExtendedSample>& samples);

} // namespace activity_store::telemetry
