#pragma once
// The telemetry_files record of a sample file just written.

#include "activity_store/models/activity_source.hpp"
#include "activity_store/models/telemetry_file_record.hpp"
#include "activity_store/models/telemetry_sample.hpp"
#include "base/time.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace activity_store::telemetry {

// The file's size as the file system reports it (Io on failure).
inline StoreResult<std::int64_t> written_file_size(const std::filesystem::path& path) {
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    if (error)
        return std::unexpected(ActivityStoreError(error));
    return static_cast<std::int64_t>(size);
}

// Times and frames from the first and last of the (non-empty) samples; the
// creation time is now, for the answer only: the row takes the database's.
inline TelemetryFileRecord file_record(std::string id, std::string_view session_id, std::int32_t lap,
                                       std::string file_path, std::int64_t file_size,
                                       const std::vector<TelemetrySample>& samples, ActivitySource source) {
    TelemetryFileRecord record;
    record.id = std::move(id);
    record.session_id = std::string(session_id);
    record.lap = lap;
    record.file_path = std::move(file_path);
    record.file_size = file_size;
    record.sample_count = static_cast<std::int32_t>(samples.size());
    record.start_time = samples.front().session_time;
    record.end_time = samples.back().session_time;
    record.start_frame = samples.front().replay_frame;
    record.end_frame = samples.back().replay_frame;
    record.source = source;
    record.created_at = base::time::rfc3339_utc_now();
    return record;
}

} // namespace activity_store::telemetry
