/*
 * Removes telemetry older than a number of days. The command turns the days into a cutoff time,
 * deletes the session folders last modified before it, and then deletes the old rows of the
 * telemetry_files table. An error that ends the folder pass returns before the rows are touched.
 */
#include "activity_store/telemetry/telemetry_retention.hpp"

#include "activity_store/db/row_age.hpp"
#include "activity_store/telemetry/telemetry_manager.hpp"
#include "base/expected.hpp"
#include "base/text.hpp"
#include "command_support.hpp"
#include "metadata.hpp"
#include "telemetry_log.hpp"

#include <chrono>

namespace activity_store::telemetry {

inline constexpr std::string_view negative_days_message = "daysToKeep must not be negative";

std::filesystem::file_time_type retention_cutoff(std::int32_t days_to_keep,
                                                 std::filesystem::file_time_type now) {
    using std::chrono::seconds;
    using Time = std::filesystem::file_time_type;
    // In whole seconds, so that no number of days overflows the clock's nanoseconds.
    seconds keep(static_cast<std::int64_t>(days_to_keep) * 86'400);
    // How far the present lies above the earliest time the clock can express. Going back that far
    // or further gives Time::min(), and since no folder is older than that, nothing is removed. 30
    // days are 2,592,000 seconds, well within it.
    seconds room = std::chrono::duration_cast<seconds>(now.time_since_epoch()) -
                   std::chrono::duration_cast<seconds>(Time::min().time_since_epoch());
    if (keep >= room || keep >= std::chrono::duration_cast<seconds>(Time::duration::max()))
        return Time::min();
    return now - std::chrono::duration_cast<Time::duration>(keep);
}

// Returns the number of folders removed. A folder that cannot be deleted is logged and passed
// over, while an error in listing or examining entries ends the pass; folders removed by then stay
// removed.
StoreResult<std::int32_t> remove_session_folders_before(const std::filesystem::path& root,
                                                        std::filesystem::file_time_type cutoff) {
    if (!has_metadata(root))
        return 0;
    std::int32_t removed = 0;
    std::error_code error;
    std::filesystem::directory_iterator entry(root, error);
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        // A symbolic link is not followed, even to a folder.
        auto status = entry->symlink_status(error);
        if (error)
            break;
        if (!std::filesystem::is_directory(status))
            continue;
        auto modified = entry->last_write_time(error);
        if (error)
            break;
        // A folder modified exactly at the cutoff is kept.
        if (modified >= cutoff)
            continue;
        // Separate from `error`, which the loop condition tests: one failed deletion must not end
        // the pass.
        std::error_code failure;
        std::filesystem::remove_all(entry->path(), failure);
        if (failure)
            telemetry_log.warn("Failed to delete old telemetry dir {}: {}",
                               base::text::quoted(entry->path().string()), failure.message());
        else
            ++removed;
    }
    if (error)
        return std::unexpected(ActivityStoreError(error));
    telemetry_log.info("Cleaned up {} old telemetry directories", removed);
    return removed;
}

namespace {

StoreResult<std::int32_t> cleanup_telemetry(const ActivityStore& store, std::int32_t days_to_keep) {
    // A negative number would put the cutoff in the future and take every
    // folder, recording ones included.
    if (days_to_keep < 0)
        return std::unexpected(ActivityStoreError::invalid_data(std::string(negative_days_message)));
    auto root = KW_TRY(locate_telemetry_root());
    // With 0 days the cutoff is the present moment.
    auto cutoff = retention_cutoff(days_to_keep, std::filesystem::file_time_type::clock::now());
    std::int32_t removed = KW_TRY(remove_session_folders_before(root, cutoff));
    KW_TRY(db::delete_rows_older_than(store.database, "telemetry_files", days_to_keep));
    return removed;
}

} // namespace

base::CommandResult activity_cleanup_telemetry(const StoreAccess& store, const CommandArgs& args) {
    auto days_to_keep = KW_TRY(args.required<std::int32_t>("daysToKeep"));
    if (!store)
        return base::refuse(store.error());
    return answer_result(cleanup_telemetry(*store, days_to_keep));
}

} // namespace activity_store::telemetry
