/*
 * Builds the header from the variant and the record count, which it stores as 32 bits, and writes
 * header and block, in that order, through a single replace call.
 */
#include "framed_file.hpp"

#include "activity_store/telemetry/telemetry_file_header.hpp"
#include "base/expected.hpp"
#include "replace_file.hpp"

namespace activity_store::telemetry {

StoreResult<void> write_framed_file(const std::filesystem::path& path, std::uint8_t variant,
                                    std::size_t record_count,
                                    std::span<const std::uint8_t> compressed_block) {
    TelemetryFileHeader header;
    header.variant = variant;
    header.sample_count = static_cast<std::uint32_t>(record_count);
    auto header_bytes = header.encode();
    KW_TRY(replace_file(path, {header_bytes, compressed_block}));
    return {};
}

} // namespace activity_store::telemetry
