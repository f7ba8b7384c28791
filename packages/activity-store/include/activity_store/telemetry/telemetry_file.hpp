#pragma once
// A telemetry file: the 16-byte header, then the sample block compressed as
// one zstd frame. Lap, incomplete and recovered files are all written and
// read here.

#include "activity_store/error.hpp"
#include "activity_store/models/telemetry_sample.hpp"

#include <filesystem>
#include <vector>

namespace activity_store::telemetry {

// Writes the samples as one complete file with variant 60. The file appears
// under its name only once it is written in full: a failed write leaves the
// earlier file of that name, or none, never a part. InvalidData "Failed to
// compress samples: …" or Io.
StoreResult<void> write_telemetry_file(const std::filesystem::path& path,
                                       const std::vector<TelemetrySample>& samples);

// The samples in file order. ActivityNotFound "Telemetry file not found:
// "…"" when the path gives no metadata; Io when it cannot be opened or read
// or holds less than a header; InvalidData "Invalid telemetry file: magic=[…],
// version=…", "Failed to decompress samples: …" or "Failed to deserialize
// samples: …".
StoreResult<std::vector<TelemetrySample>> read_telemetry_file(const std::filesystem::path& path);

} // namespace activity_store::telemetry
