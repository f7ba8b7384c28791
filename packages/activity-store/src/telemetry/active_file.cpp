/*
 * Writes and recovers the active file, where samples are kept as a run of chunks, each a length
 * followed by a compressed block. Appending adds one chunk per call. Recovery reads the chunks
 * back, groups the samples by lap, drops those the lap files already hold and writes the rest to
 * recovered files. The active file is removed only after that, and stays if reading failed or a
 * lap could not be written.
 */
#include "activity_store/telemetry/active_file.hpp"

#include "activity_store/models/sample_record.hpp"
#include "activity_store/telemetry/compressed_block.hpp"
#include "activity_store/telemetry/telemetry_file.hpp"
#include "activity_store/telemetry/telemetry_paths.hpp"
#include "base/expected.hpp"
#include "base/time.hpp"
#include "end_of_file_error.hpp"
#include "file_handle.hpp"
#include "metadata.hpp"
#include "telemetry_log.hpp"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <map>

namespace activity_store::telemetry {
namespace {

// The length is stored lowest byte first, whatever the machine's byte order: 300 becomes 44, 1, 0,
// 0.
constexpr std::size_t length_field_size = 4;

// Reads a chunk's data in growing steps, so that a wrong length costs no
// more memory than the file really holds.
std::expected<std::size_t, std::error_code> read_chunk_data(const FileHandle& file, std::uint32_t length,
                                                            std::vector<std::uint8_t>& data) {
    constexpr std::size_t first_step = 64 * 1024;
    data.clear();
    while (data.size() < length) {
        std::size_t used = data.size();
        // The buffer starts at 64 KiB and then at most doubles, never passing the length. A chunk
        // of 200 KiB is read in steps of 64, 64 and 72 KiB.
        data.resize(used + std::min<std::size_t>(std::max(first_step, used), length - used));
        std::size_t n = KW_TRY(file.read_up_to(std::span(data).subspan(used)));
        // A short read means the file has ended. The buffer is trimmed to what arrived, and the
        // caller detects the cut by comparing the returned size with the length.
        if (used + n < data.size()) {
            data.resize(used + n);
            break;
        }
    }
    return data.size();
}

using Record = std::array<std::uint8_t, sample_record_size>;

// Gives a sample's encoded bytes as a fixed array, which can be ordered and so serve as a map key.
// The copy relies on encode_sample producing no more than sample_record_size bytes.
Record record_of(const TelemetrySample& sample) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(sample_record_size);
    encode_sample(sample, bytes);
    Record record{};
    std::copy(bytes.begin(), bytes.end(), record.begin());
    return record;
}

// The recovered samples of a lap that its lap file does not hold, compared
// record by record (so NaNs compare too). A lap file that cannot be read
// holds nothing for certain, so then every sample is missing.
std::vector<TelemetrySample> missing_from_lap_file(const std::filesystem::path& root,
                                                   std::string_view session_id, std::uint16_t lap,
                                                   std::vector<TelemetrySample> recovered) {
    auto path = lap_file_path(root, session_id, lap);
    if (!has_metadata(path))
        return recovered;
    auto stored = read_telemetry_file(path);
    if (!stored)
        return recovered;
    // Counts are kept rather than a plain set because identical samples may occur more than once.
    // If the lap file holds a record twice and three were recovered, two are struck off and one
    // remains missing.
    std::map<Record, std::size_t> held;
    for (const auto& sample : *stored)
        ++held[record_of(sample)];
    std::erase_if(recovered, [&](const TelemetrySample& sample) {
        auto found = held.find(record_of(sample));
        if (found == held.end() || found->second == 0)
            return false;
        --found->second;
        return true;
    });
    return recovered;
}

} // namespace

StoreResult<void> append_active_chunk(const std::filesystem::path& path,
                                      const std::vector<TelemetrySample>& samples) {
    // The samples are encoded and compressed before the file is opened, so a compression failure
    // leaves the file untouched and does not create it.
    std::vector<std::uint8_t> block;
    encode_samples(samples, block);
    auto compressed = compress_block(block);
    if (!compressed)
        return std::unexpected(
            ActivityStoreError::invalid_data("Failed to compress active samples: " + compressed.error()));

    // The length and the block in one write, so the chunk is never split by the writer.
    std::vector<std::uint8_t> chunk(length_field_size + compressed->size());
    auto length = static_cast<std::uint32_t>(compressed->size());
    for (std::size_t i = 0; i < length_field_size; ++i)
        chunk[i] = static_cast<std::uint8_t>(length >> (8 * i));
    std::copy(compressed->begin(), compressed->end(), chunk.begin() + length_field_size);

    FileHandle file = KW_TRY(FileHandle::open(path, O_WRONLY | O_CREAT | O_APPEND));
    // Remembered so that a failed write can be cut back to the end of the last whole chunk.
    std::uint64_t size_before = KW_TRY(file.size());
    if (auto written = file.write_all(chunk); !written) {
        // A part of a chunk would hide every later chunk from recovery.
        (void)file.truncate(size_before);
        return std::unexpected(ActivityStoreError(written.error()));
    }
    // Closed explicitly so that an error on closing reaches the caller.
    KW_TRY(file.close());
    return {};
}

// Fails only if the file cannot be opened. Any later trouble ends the reading but still returns
// the samples gathered so far, with contents.end telling why it stopped.
StoreResult<ActiveFileContents> read_active_file(const std::filesystem::path& path) {
    FileHandle file = KW_TRY(FileHandle::open(path, O_RDONLY));
    ActiveFileContents contents;
    std::vector<std::uint8_t> data;
    while (true) {
        std::array<std::uint8_t, length_field_size> length_bytes{};
        auto got = file.read_up_to(length_bytes);
        if (!got) {
            telemetry_log.warn("Error reading active file chunk header: {}", got.error().message());
            contents.end = ActiveFileEnd::ReadError;
            break;
        }
        // Stray bytes after the last chunk are the start of a length a crash cut off.
        if (*got < length_bytes.size())
            break;
        std::uint32_t length = 0;
        for (std::size_t i = 0; i < length_field_size; ++i)
            length |= static_cast<std::uint32_t>(length_bytes[i]) << (8 * i);
        // With a wrong length the start of the next chunk is unknown, so nothing after this point
        // can be read.
        if (length == 0 || length > max_chunk_length) {
            telemetry_log.warn("Invalid chunk size {} in active file, stopping recovery", length);
            contents.end = ActiveFileEnd::InvalidLength;
            break;
        }
        auto read = read_chunk_data(file, length, data);
        if (!read) {
            telemetry_log.warn("Error reading active file chunk data: {}", read.error().message());
            contents.end = ActiveFileEnd::ReadError;
            break;
        }
        if (*read < length) {
            telemetry_log.warn("Error reading active file chunk data: {}",
                               unexpected_end_of_file().message());
            contents.end = ActiveFileEnd::CutShort;
            break;
        }
        auto block = decompress_block(data);
        // The whole chunk has been consumed by now, so the file stands at the next length. A block
        // that cannot be unpacked or decoded costs its own samples only, and reading goes on.
        if (!block) {
            telemetry_log.warn("Failed to decompress recovered chunk: {}", block.error());
            continue;
        }
        auto samples = decode_samples(*block);
        if (!samples) {
            telemetry_log.warn("Failed to deserialize recovered chunk: {}", samples.error());
            continue;
        }
        contents.samples.insert(contents.samples.end(), samples->begin(), samples->end());
    }
    return contents;
}

// Order matters here: the active file is removed last, after the missing samples of every lap have
// been written. A crash before that leaves it in place to be read again.
void recover_active_file(const std::filesystem::path& root, std::string_view session_id) {
    auto path = active_file_path(root, session_id);
    if (!has_metadata(path))
        return;
    telemetry_log.info("Recovering active telemetry file for session {}", session_id);

    auto contents = read_active_file(path);
    if (!contents) {
        telemetry_log.warn("Failed to recover active telemetry files for session {}: {}", session_id,
                           contents.error().to_string());
        return;
    }
    // Samples that exist nowhere else keep the file for the next start to read again.
    bool keep_file = contents->end == ActiveFileEnd::ReadError;
    if (!contents->samples.empty()) {
        telemetry_log.info("Recovered {} telemetry samples from crashed session {}", contents->samples.size(),
                           session_id);
        std::map<std::uint16_t, std::vector<TelemetrySample>> laps;
        for (const auto& sample : contents->samples)
            laps[sample.lap].push_back(sample);
        // Taken once, so all files recovered in this run carry the same time.
        std::int64_t now = base::time::unix_seconds();
        for (auto& [lap, samples] : laps) {
            // A lap may already have been written in full or in part before the crash, so only the
            // samples its file lacks go on. They get a file of their own and the lap file is not
            // changed.
            auto missing = missing_from_lap_file(root, session_id, lap, std::move(samples));
            if (missing.empty()) {
                telemetry_log.debug("Lap {} already has a file, skipping recovery", lap);
                continue;
            }
            auto written = write_telemetry_file(
                session_folder(root, session_id) / recovered_file_name(lap, now), missing);
            if (written) {
                telemetry_log.info("Recovered lap {} with {} samples for session {}", lap, missing.size(),
                                   session_id);
            } else {
                telemetry_log.warn("Failed to write recovered lap {}: {}", lap, written.error().to_string());
                // One lap that cannot be written does not stop the others, but the whole active
                // file is then kept.
                keep_file = true;
            }
        }
    }
    if (keep_file) {
        telemetry_log.warn("Keeping the active telemetry file of session {} for the next recovery",
                           session_id);
        return;
    }
    // This form of remove reports through the error code instead of throwing; a file that could
    // not be removed is met again by the next recovery.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// Discards the active file without reading it, so its samples must already be stored elsewhere or
// no longer be wanted. A missing file is not an error, and a failed removal is only logged.
void remove_active_file(const std::filesystem::path& root, std::string_view session_id) {
    auto path = active_file_path(root, session_id);
    if (!has_metadata(path))
        return;
    std::error_code error;
    std::filesystem::remove(path, error);
    if (error)
        telemetry_log.warn("Failed to cleanup active file for session {}: {}", session_id, error.message());
}

} // namespace activity_store::telemetry
