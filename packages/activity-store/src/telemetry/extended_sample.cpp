/*
 * Turns extended samples into one little-endian block, a 64-bit count followed by the records back
 * to back, then compresses it and passes it on to be written behind a file header. Records are
 * appended field by field, so struct padding never reaches the file.
 */
#include "activity_store/telemetry/extended_sample.hpp"

#include "activity_store/telemetry/compressed_block.hpp"
#include "activity_store/telemetry/telemetry_file_header.hpp"
#include "framed_file.hpp"

#include <bit>

namespace activity_store::telemetry {
namespace {

template <class T>
void put_le(std::vector<std::uint8_t>& out, T value) {
    // Works on the raw bits, so floats and integers share one path; bit_cast refuses to compile
    // for a value that is neither 4 nor 2 bytes. The 16-bit value 0x1234 is appended as 0x34,
    // 0x12.
    auto bits = std::bit_cast<std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint16_t>>(value);
    for (std::size_t i = 0; i < sizeof bits; ++i)
        out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

template <std::size_t N>
void put_bytes(std::vector<std::uint8_t>& out, const std::array<std::uint8_t, N>& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

} // namespace

// The order of these calls is the record's layout on disk: moving one changes the format.
void encode_extended_sample(const ExtendedSample& sample, std::vector<std::uint8_t>& out) {
    put_le(out, sample.session_time);
    put_le(out, sample.lap);
    put_le(out, sample.track_pct);
    put_bytes(out, sample.tire_temps);
    put_bytes(out, sample.tire_wear);
    put_bytes(out, sample.tire_pressures);
    put_le(out, sample.oil_temp);
    put_le(out, sample.water_temp);
    put_bytes(out, sample.extra);
}

StoreResult<void> write_extended_file(const std::filesystem::path& path,
                                      const std::vector<ExtendedSample>& samples) {
    std::vector<std::uint8_t> block;
    block.reserve(sizeof(std::uint64_t) + samples.size() * extended_record_size);
    auto count = static_cast<std::uint64_t>(samples.size());
    for (std::size_t i = 0; i < sizeof count; ++i)
        block.push_back(static_cast<std::uint8_t>(count >> (8 * i)));
    for (const auto& sample : samples)
        encode_extended_sample(sample, block);
    auto compressed = compress_block(block);
    if (!compressed)
        return std::unexpected(
            ActivityStoreError::invalid_data("Failed to compress extended samples: " + compressed.error()));
    return write_framed_file(path, extended_file_variant, samples.size(), *compressed);
}

} // namespace activity_store::telemetry
