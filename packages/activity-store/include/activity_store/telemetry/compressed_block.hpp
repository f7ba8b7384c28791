#pragma once
// Sample blocks as one zstd frame at level 3. Decompression streams into a
// buffer that grows with the output and stops at 64 MiB, whatever size the
// frame claims, so no input can make a reader allocate more.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace activity_store::telemetry {

inline constexpr int compression_level = 3;
inline constexpr std::size_t max_decompressed_bytes = 64 * 1024 * 1024;

// The error texts are the compression library's own.
std::expected<std::vector<std::uint8_t>, std::string> compress_block(std::span<const std::uint8_t> block);
// Output beyond `limit` bytes is an error.
std::expected<std::vector<std::uint8_t>, std::string>
decompress_block(std::span<const std::uint8_t> frame, std::size_t limit = max_decompressed_bytes);

} // namespace activity_store::telemetry
