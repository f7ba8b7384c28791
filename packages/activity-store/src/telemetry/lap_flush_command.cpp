// Moving one completed lap out of the session's buffer into its lap file and
// recording the file in telemetry_files.

#include "activity_store/telemetry/session_id.hpp"
#include "activity_store/telemetry/telemetry_file.hpp"
#include "activity_store/telemetry/telemetry_paths.hpp"
#include "command_support.hpp"
#include "file_record.hpp"
#include "file_rows.hpp"
#include "metadata.hpp"
#include "telemetry_log.hpp"

#include <fmt/format.h>
#include <limits>

namespace activity_store::telemetry {
namespace {

// What the lap file already holds, so that a second flush of a lap (late
// samples, or the lap reported twice) adds to it instead of replacing it.
StoreResult<std::vector<TelemetrySample>> samples_in_existing_file(const std::filesystem::path& path) {
    if (!has_metadata(path))
        return std::vector<TelemetrySample>();
    return read_telemetry_file(path);
}

StoreResult<std::optional<TelemetryFileRecord>>
flush_lap_telemetry(const ActivityStore& store, std::string_view session_id, std::int32_t lap) {
    auto telemetry = KW_TRY(lock_initialized_telemetry(store));
    KW_TRY(check_session_id(session_id));
    // Sample laps are 16-bit: any other number names no lap.
    if (lap < 0 || lap > std::numeric_limits<std::uint16_t>::max())
        return std::nullopt;
    auto sample_lap = static_cast<std::uint16_t>(lap);
    TelemetryManager& manager = *telemetry.manager;
    auto lap_samples = manager.buffered_lap_samples(session_id, sample_lap);
    // No new file: rows kept from earlier flushes may still be written now,
    // a flush made again of a lap whose file is written but not its row.
    if (!lap_samples || lap_samples->empty()) {
        KW_TRY(record_files(store, manager, {}));
        return std::nullopt;
    }

    // The samples leave the buffer only once their file holds them.
    KW_TRY(create_session_folder(manager.root(), session_id));
    auto path = lap_file_path(manager.root(), session_id, lap);
    std::vector<TelemetrySample> samples = KW_TRY(samples_in_existing_file(path));
    samples.insert(samples.end(), lap_samples->begin(), lap_samples->end());
    KW_TRY(write_telemetry_file(path, samples));
    manager.remove_laps(session_id, std::span(&sample_lap, 1));

    std::int64_t size = KW_TRY(written_file_size(path));
    auto record =
        file_record(fmt::format("tf_{}_{}", session_id, lap), session_id, lap,
                    relative_file_path(session_id, lap_file_name(lap)), size, samples, store.source);
    telemetry_log.info("Flushed lap {} to file: {} samples, {} bytes", lap, samples.size(), size);
    KW_TRY(record_files(store, manager, {record}));
    return record;
}

} // namespace

base::CommandResult activity_flush_lap_telemetry(const StoreAccess& store, const CommandArgs& args) {
    auto session_id = KW_TRY(args.required<std::string>("sessionId"));
    auto lap = KW_TRY(args.required<std::int32_t>("lap"));
    if (!store)
        return base::refuse(store.error());
    return answer_result(flush_lap_telemetry(*store, session_id, lap));
}

} // namespace activity_store::telemetry
