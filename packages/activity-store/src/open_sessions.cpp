/*
 * Ends the sessions still open for the store's source and reports the outcome of each. If the
 * listing fails, the whole call fails; a failed write is kept in that session's entry and the loop
 * goes on.
 */
#include "activity_store/open_sessions.hpp"

#include "activity_store/db/session_rows.hpp"
#include "base/expected.hpp"
#include "base/time.hpp"

namespace activity_store {

StoreResult<std::vector<EndedSession>> end_open_sessions(const ActivityStore& store, SessionEnd end) {
    auto open = KW_TRY(db::list_open_sessions(store.database, store.source));
    // Taken once, so that sessions ended at the present time share the same end.
    const std::string now = base::time::rfc3339_utc_now();
    std::vector<EndedSession> ended;
    for (const auto& [session, last_activity_ms] : open) {
        std::string ended_at = now;
        // A session without activity ends at its own start.
        if (end == SessionEnd::AtLastActivity)
            ended_at = last_activity_ms ? base::time::rfc3339_utc(std::chrono::system_clock::time_point(
                                              std::chrono::milliseconds(*last_activity_ms)))
                                        : session.started_at;
        auto written = db::end_session(store.database, session.id, ended_at);
        ended.push_back({session.id, std::move(ended_at), std::move(written)});
    }
    return ended;
}

} // namespace activity_store
