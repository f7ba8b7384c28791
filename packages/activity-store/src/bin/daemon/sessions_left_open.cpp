#include "sessions_left_open.hpp"

#include "activity_store/db/session_rows.hpp"
#include "base/time.hpp"
#include "log_text.hpp"
#include "telvane_log.hpp"

namespace telvane {

void end_sessions_left_open(const activity_store::ActivityStore& store) {
    auto open = activity_store::db::list_open_sessions(store.database, store.source);
    if (!open) {
        telvane_log.error("Failed to look for sessions left open: {}", open.error().to_string());
        return;
    }
    for (const auto& [session, last_activity_ms] : *open) {
        std::string ended_at = last_activity_ms
                                   ? base::time::rfc3339_utc(std::chrono::system_clock::time_point(
                                         std::chrono::milliseconds(*last_activity_ms)))
                                   : session.started_at;
        if (auto ended = activity_store::db::end_session(store.database, session.id, ended_at); !ended) {
            telvane_log.error("Failed to end session {} left open: {}", clipped_for_log(session.id),
                              ended.error().to_string());
            continue;
        }
        telvane_log.info("Ended session {} left open by an earlier run, at {}", clipped_for_log(session.id),
                         ended_at);
    }
}

} // namespace telvane
