#pragma once
// A telemetry file from its parts: the header for `record_count` records of
// the given variant, then the already compressed block.

#include "activity_store/error.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace activity_store::telemetry {

StoreResult<void> write_framed_file(const std::filesystem::path& path, std::uint8_t variant,
                                    std::size_t record_count, std::span<const std::uint8_t> compressed_block);

} // namespace activity_store::telemetry
