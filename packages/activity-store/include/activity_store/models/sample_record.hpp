#pragma once
// The binary form of telemetry samples, as the telemetry files hold them: a
// fixed 37-byte little-endian record per sample, fields in declaration order
// without padding, floats bit for bit (NaN survives); and the list form, an
// unsigned 64-bit little-endian count followed by that many records.

#include "activity_store/models/telemetry_sample.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace activity_store {

inline constexpr std::size_t sample_record_size = 37;

// A reader reserves room for at most this many records before it has seen
// them, whatever the count says.
inline constexpr std::size_t max_reserved_samples = 26214;

inline constexpr std::string_view unexpected_end_of_file_message = "io error: unexpected end of file";

// Appends the sample's 37-byte record.
void encode_sample(const TelemetrySample& sample, std::vector<std::uint8_t>& out);

// Appends the list form: the count, then every record.
void encode_samples(const std::vector<TelemetrySample>& samples, std::vector<std::uint8_t>& out);

// Reads the list form at the start of `bytes`; bytes after the last record
// are ignored. Input that ends inside the count or a record fails as a whole
// with unexpected_end_of_file_message.
std::expected<std::vector<TelemetrySample>, std::string> decode_samples(std::span<const std::uint8_t> bytes);

} // namespace activity_store
