// Closing a session's recording: the samples still buffered (the lap in
// progress, laps never flushed) go to one incomplete file per lap and into
// telemetry_files; then the session's buffer, flush index and active file go.

#include "activity_store/telemetry/active_file.hpp"
#include "activity_store/telemetry/end_recording.hpp"
#include "activity_store/telemetry/session_id.hpp"
#include "activity_store/telemetry/telemetry_file.hpp"
#include "activity_store/telemetry/telemetry_paths.hpp"
#include "base/time.hpp"
#include "command_support.hpp"
#include "file_record.hpp"
#include "file_rows.hpp"
#include "telemetry_log.hpp"

#include <fmt/format.h>
#include <map>

namespace activity_store::telemetry {
namespace {

// One file per lap, all named with the same second. A lap leaves the buffer
// once its file is written, so a failure keeps the laps not yet written for
// a later attempt.
StoreResult<std::vector<TelemetryFileRecord>>
write_incomplete_files(TelemetryManager& manager, std::string_view session_id,
                       const std::vector<TelemetrySample>& remaining) {
    std::map<std::uint16_t, std::vector<TelemetrySample>> laps;
    for (const auto& sample : remaining)
        laps[sample.lap].push_back(sample);
    auto folder = KW_TRY(create_session_folder(manager.root(), session_id));
    std::int64_t now = base::time::unix_seconds();

    std::vector<TelemetryFileRecord> records;
    std::vector<std::uint16_t> written;
    auto failed = [&](ActivityStoreError error) {
        manager.remove_laps(session_id, written);
        return std::unexpected(std::move(error));
    };
    for (const auto& [lap, samples] : laps) {
        std::string name = incomplete_file_name(lap, now);
        auto path = folder / name;
        if (auto done = write_telemetry_file(path, samples); !done)
            return failed(std::move(done).error());
        written.push_back(lap);
        auto size = written_file_size(path);
        if (!size)
            return failed(std::move(size).error());
        // Incomplete files are recorded as skimla's, whichever application writes them.
        records.push_back(file_record(fmt::format("tf_{}_incomplete_{}_{}", session_id, lap, now), session_id,
                                      lap, relative_file_path(session_id, name), *size, samples,
                                      ActivitySource::Skimla));
        telemetry_log.info("Flushed incomplete lap {} to file: {} samples", lap, samples.size());
    }
    manager.remove_laps(session_id, written);
    return records;
}

} // namespace

StoreResult<std::vector<TelemetryFileRecord>> end_session_telemetry(const ActivityStore& store,
                                                                    std::string_view session_id) {
    auto telemetry = lock_telemetry(store);
    if (!telemetry.manager)
        return std::vector<TelemetryFileRecord>();
    KW_TRY(check_session_id(session_id));
    TelemetryManager& manager = *telemetry.manager;

    std::vector<TelemetryFileRecord> records;
    // A session without a buffer was not recorded by this process: its active
    // file, if any, stays for the recovery of a later start.
    if (auto remaining = manager.buffered_samples(session_id)) {
        if (!remaining->empty())
            records = KW_TRY(write_incomplete_files(manager, session_id, *remaining));
        manager.forget_flush_index(session_id);
        remove_active_file(manager.root(), session_id);
    }
    KW_TRY(record_files(store, manager, records));

    auto extended = manager.take_extended_samples(session_id);
    if (!extended.empty()) {
        auto folder = KW_TRY(create_session_folder(manager.root(), session_id));
        KW_TRY(write_extended_file(folder / extended_file_name, extended));
        telemetry_log.info("Wrote {} extended telemetry samples for session {}", extended.size(), session_id);
    }
    manager.end_session(session_id);
    return records;
}

base::CommandResult activity_end_telemetry(const StoreAccess& store, const CommandArgs& args) {
    auto session_id = KW_TRY(args.required<std::string>("sessionId"));
    if (!store)
        return base::refuse(store.error());
    return answer_result(end_session_telemetry(*store, session_id));
}

} // namespace activity_store::telemetry
