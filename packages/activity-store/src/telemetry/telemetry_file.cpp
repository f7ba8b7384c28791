/*
 * Converts between a vector of samples and a telemetry file. Writing encodes the samples to one
 * block, compresses it and hands it to write_framed_file with the variant and the count. Reading
 * goes the other way and stops at the first step that fails: header, body, decompression if the
 * header asks for it, decoding.
 */
#include "activity_store/telemetry/telemetry_file.hpp"

#include "activity_store/models/sample_record.hpp"
#include "activity_store/telemetry/compressed_block.hpp"
#include "activity_store/telemetry/telemetry_file_header.hpp"
#include "base/expected.hpp"
#include "base/text.hpp"
#include "end_of_file_error.hpp"
#include "file_handle.hpp"
#include "framed_file.hpp"
#include "metadata.hpp"

#include <fcntl.h>
#include <fmt/format.h>

namespace activity_store::telemetry {

StoreResult<void> write_telemetry_file(const std::filesystem::path& path,
                                       const std::vector<TelemetrySample>& samples) {
    std::vector<std::uint8_t> block;
    encode_samples(samples, block);
    auto compressed = compress_block(block);
    if (!compressed)
        return std::unexpected(
            ActivityStoreError::invalid_data("Failed to compress samples: " + compressed.error()));
    return write_framed_file(path, sample_file_variant, samples.size(), *compressed);
}

StoreResult<std::vector<TelemetrySample>> read_telemetry_file(const std::filesystem::path& path) {
    // Checked ahead of the open, so that a missing file gives activity_not_found and not a plain
    // IO error.
    if (!has_metadata(path))
        return std::unexpected(ActivityStoreError::activity_not_found("Telemetry file not found: " +
                                                                      base::text::quoted(path.string())));
    FileHandle file = KW_TRY(FileHandle::open(path, O_RDONLY));

    std::array<std::uint8_t, telemetry_header_size> header_bytes{};
    // A file shorter than the header is reported as an unexpected end of file, before any field is
    // decoded.
    if (KW_TRY(file.read_up_to(header_bytes)) < header_bytes.size())
        return std::unexpected(ActivityStoreError(unexpected_end_of_file()));
    auto header = TelemetryFileHeader::decode(header_bytes);
    if (!header.readable())
        return std::unexpected(ActivityStoreError::invalid_data(
            fmt::format("Invalid telemetry file: magic=[{}, {}, {}, {}], version={}", header.magic[0],
                        header.magic[1], header.magic[2], header.magic[3], header.version)));

    std::vector<std::uint8_t> body = KW_TRY(file.read_to_end());
    // Decided by the file's own header, so an uncompressed body is read as well, although
    // write_telemetry_file compresses what it writes.
    if (header.compressed()) {
        auto block = decompress_block(body);
        if (!block)
            return std::unexpected(
                ActivityStoreError::invalid_data("Failed to decompress samples: " + block.error()));
        body = std::move(*block);
    }
    auto samples = decode_samples(body);
    if (!samples)
        return std::unexpected(
            ActivityStoreError::invalid_data("Failed to deserialize samples: " + samples.error()));
    return std::move(*samples);
}

} // namespace activity_store::telemetry
