/*
 * Ends what the page left open when the application finishes. The open sessions are ended in the
 * store and logged, then their telemetry recordings are ended, and last the coordinator is dropped
 * from its slot. A failure along the way is logged and does not stop the later steps.
 */
#include "activity_store/plugin/page_sessions.hpp"

#include "activity_store/telemetry/end_recording.hpp"
#include "ended_sessions_log.hpp"
#include "plugin_log.hpp"

namespace activity_store::plugin {

void log_ended_sessions(const StoreResult<std::vector<EndedSession>>& ended, std::string_view why) {
    if (!ended) {
        plugin_log.error("Failed to look for open sessions: {}", ended.error().to_string());
        return;
    }
    for (const auto& session : *ended) {
        if (session.written)
            plugin_log.info("Ended session {} {}, at {}", session.id, why, session.ended_at);
        else
            plugin_log.error("Failed to end session {}: {}", session.id, session.written.error().to_string());
    }
}

void end_page_sessions(const ActivityStoreState& state) {
    auto store = get_store(state);
    if (!store)
        return;
    // Sessions whose row could not be written are in this list too, and their recordings are ended
    // all the same.
    auto ended = end_open_sessions(*store, SessionEnd::Now);
    log_ended_sessions(ended, "of the page");
    if (!ended)
        return;
    // Their recordings end with them, as the page's own end would have ended
    // them: nothing else would write their last lap or take their active file.
    for (const auto& session : *ended)
        if (auto recorded = telemetry::end_session_telemetry(*store, session.id); !recorded)
            plugin_log.error("Failed to end the telemetry recording of session {}: {}", session.id,
                             recorded.error().to_string());
}

void finish_run(ActivityStoreState& state) {
    end_page_sessions(state);
    // The exclusive lock waits for calls that are using the coordinator under a shared one; later
    // calls find the slot empty.
    std::unique_lock lock(state.coordinator_slot->mutex);
    state.coordinator_slot->value.reset();
}

} // namespace activity_store::plugin
