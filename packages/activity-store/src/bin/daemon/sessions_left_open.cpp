/*
 * Hands the work to end_open_sessions and logs what came of it, telling a failed lookup, which
 * ends the run, from a failed write of one session.
 */
#include "sessions_left_open.hpp"

#include "activity_store/open_sessions.hpp"
#include "log_text.hpp"
#include "telvane_log.hpp"

namespace telvane {

void end_sessions_left_open(const activity_store::ActivityStore& store) {
    auto ended = activity_store::end_open_sessions(store, activity_store::SessionEnd::AtLastActivity);
    if (!ended) {
        telvane_log.error("Failed to look for sessions left open: {}", ended.error().to_string());
        return;
    }
    for (const auto& session : *ended) {
        // A failed write concerns this session only, so the loop goes on and the others are still
        // reported.
        if (!session.written) {
            telvane_log.error("Failed to end session {} left open: {}", clipped_for_log(session.id),
                              session.written.error().to_string());
            continue;
        }
        telvane_log.info("Ended session {} left open by an earlier run, at {}", clipped_for_log(session.id),
                         session.ended_at);
    }
}

} // namespace telvane
