#pragma once
// The crash-safe active file of a recording session: no header, a sequence
// of chunks, each a u32 little-endian length L (1 to 64 MiB) and L bytes of
// one compressed sample block. Each flush appends the samples that arrived
// since the last one; the next start of the session turns the chunks back
// into lap files after a crash.

#include "activity_store/error.hpp"
#include "activity_store/models/telemetry_sample.hpp"

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace activity_store::telemetry {

inline constexpr std::uint32_t max_chunk_length = 64 * 1024 * 1024;

// Appends one chunk of the samples, creating the file (not its folder).
// InvalidData "Failed to compress active samples: …" or Io. A chunk that
// cannot be written in full is cut off again, so that later chunks stay
// readable.
StoreResult<void> append_active_chunk(const std::filesystem::path& path,
                                      const std::vector<TelemetrySample>& samples);

// How reading the chunks ended.
enum class ActiveFileEnd : std::uint8_t {
    EndOfFile,     // at a chunk boundary, or inside a chunk's length field
    InvalidLength, // a length of 0 or above 64 MiB
    CutShort,      // the file ends inside a chunk's data
    ReadError,     // the system refused a read
};

struct ActiveFileContents {
    std::vector<TelemetrySample> samples; // every readable chunk's, in file order
    ActiveFileEnd end = ActiveFileEnd::EndOfFile;
};

// Reads the chunks of an active file, logging (as warnings) each chunk it
// has to stop at or pass over; a chunk that does not decompress or decode is
// passed over. Io when the file cannot be opened.
StoreResult<ActiveFileContents> read_active_file(const std::filesystem::path& path);

// Turns a crashed recording's active file back into files: the samples of
// each lap go to "recovered_lap{N}_{T}.bin" unless the lap file already holds
// them; only samples the lap file lacks are written. The active file is
// removed afterwards unless a recovered file could not be written or a read
// failed, so that the next start reads it again. Never fails; problems are
// logged.
void recover_active_file(const std::filesystem::path& root, std::string_view session_id);

// Removes the session's active file; a failure is logged.
void remove_active_file(const std::filesystem::path& root, std::string_view session_id);

} // namespace activity_store::telemetry
