/*
 * Puts the rows kept from earlier calls ahead of the new ones and upserts them in one pass. The
 * position of a refused row and the kind of error decide whether rows are held back, dropped or
 * reported.
 */
#include "file_rows.hpp"

#include "activity_store/db/telemetry_file_rows.hpp"
#include "telemetry_log.hpp"

namespace activity_store::telemetry {

StoreResult<void> record_files(const ActivityStore& store, TelemetryManager& manager,
                               std::vector<TelemetryFileRecord> records) {
    std::vector<TelemetryFileRecord> rows = manager.take_unrecorded_files();
    // Marks the border in the merged list: indexes below it are kept rows, the others are new.
    const std::size_t kept = rows.size();
    rows.insert(rows.end(), std::make_move_iterator(records.begin()), std::make_move_iterator(records.end()));
    for (std::size_t at = 0; at < rows.size(); ++at) {
        auto written = db::upsert_telemetry_file(store.database, rows[at]);
        if (written) {
            if (at + 1 == kept)
                telemetry_log.info("Recorded {} kept telemetry file rows", kept);
            continue;
        }
        if (written.error().store_takes_no_writes()) {
            std::size_t waiting = rows.size() - at;
            // Drops the rows already dealt with and holds the refused one and all after it. With 2
            // kept and 3 new rows, a refusal at index 3 leaves 2 waiting.
            rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(at));
            telemetry_log.warn("Keeping {} telemetry file rows until the database takes writes again: {}",
                               waiting, written.error().to_string());
            manager.keep_unrecorded_files(std::move(rows));
            return std::unexpected(std::move(written).error());
        }
        if (at >= kept) {
            // The new rows after a refused one stay unwritten, as they always did.
            return std::unexpected(std::move(written).error());
        }
        // A kept row refused for another reason is not held again, so it cannot block the rows
        // behind it.
        telemetry_log.warn("Gave up the kept telemetry file row of lap {} of session {}: {}",
                           rows[at].lap.value_or(-1), rows[at].session_id, written.error().to_string());
    }
    return {};
}

} // namespace activity_store::telemetry
