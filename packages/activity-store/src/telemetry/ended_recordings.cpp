/*
 * Walks the entries of the telemetry root and hands an active file to recovery once the database
 * says its session has ended. Failures are logged and not returned, so the caller goes on either
 * way.
 */
#include "activity_store/db/session_rows.hpp"
#include "activity_store/telemetry/active_file.hpp"
#include "activity_store/telemetry/end_recording.hpp"
#include "activity_store/telemetry/session_id.hpp"
#include "activity_store/telemetry/telemetry_manager.hpp"
#include "activity_store/telemetry/telemetry_paths.hpp"
#include "metadata.hpp"
#include "telemetry_log.hpp"

#include <filesystem>

namespace activity_store::telemetry {

void recover_ended_recordings(const ActivityStore& store) {
    auto root = locate_telemetry_root();
    if (!root) {
        telemetry_log.warn("Failed to look for active telemetry files: {}", root.error().to_string());
        return;
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(*root, error)) {
        std::string session_id = entry.path().filename().string();
        // The entry's name is used as a session id, so it must pass the id check before a path or
        // a query is built from it.
        if (!check_session_id(session_id) || !has_metadata(active_file_path(*root, session_id)))
            continue;
        auto session = db::get_session(store.database, session_id);
        if (!session) {
            telemetry_log.warn("Failed to read session {}: {}", session_id, session.error().to_string());
            continue;
        }
        // A session without a row, or whose row has no end time, keeps its active file untouched.
        if (*session && (*session)->ended_at)
            recover_active_file(*root, session_id);
    }
    if (error)
        telemetry_log.warn("Failed to look for active telemetry files: {}", error.message());
}

} // namespace activity_store::telemetry
