#pragma once
// The metadata of one telemetry sample file on disk. One row of
// `telemetry_files`, at most one per session and lap.

#include "activity_store/db/row_rules.hpp"
#include "activity_store/models/activity_source.hpp"
#include "base/json/fields.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace activity_store {

struct TelemetryFileRecord {
    std::string id; // chosen by the writer of the file
    std::string session_id;
    std::optional<std::int32_t> lap; // absent for a file of the whole session
    std::string file_path;           // relative to the telemetry folder, joined with "/"
    std::int64_t file_size = 0;      // bytes
    std::int32_t sample_count = 0;
    double start_time = 0; // session time of the first sample
    double end_time = 0;   // session time of the last sample
    std::optional<std::int64_t> start_frame;
    std::optional<std::int64_t> end_frame;
    ActivitySource source = ActivitySource::Import;
    // RFC 3339 in a record just built; SQLite's "YYYY-MM-DD HH:MM:SS" once read back.
    std::string created_at;

    bool operator==(const TelemetryFileRecord&) const = default;
};

constexpr auto record_description(std::type_identity<TelemetryFileRecord>) {
    using base::json::field;
    using T = TelemetryFileRecord;
    return base::json::record<T>(
        "TelemetryFileRecord", field<&T::id>("id").column("id"),
        field<&T::session_id>("sessionId").column("session_id"), field<&T::lap>("lap").column("lap"),
        field<&T::file_path>("filePath").column("file_path"),
        field<&T::file_size>("fileSize").column("file_size"),
        field<&T::sample_count>("sampleCount").column("sample_count"),
        field<&T::start_time>("startTime").column("start_time"),
        field<&T::end_time>("endTime").column("end_time"),
        field<&T::start_frame>("startFrame").column("start_frame"),
        field<&T::end_frame>("endFrame").column("end_frame"), field<&T::source>("source").column("source"),
        field<&T::created_at>("createdAt").column("created_at"));
}

constexpr base::sqlite::RowRules row_rules(std::type_identity<TelemetryFileRecord>) {
    return db::store_rows;
}

} // namespace activity_store
