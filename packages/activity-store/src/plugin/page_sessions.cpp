#include "activity_store/plugin/page_sessions.hpp"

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
    log_ended_sessions(end_open_sessions(*store, SessionEnd::Now), "of the page");
}

void finish_run(ActivityStoreState& state) {
    end_page_sessions(state);
    std::unique_lock lock(state.coordinator_slot->mutex);
    state.coordinator_slot->value.reset();
}

} // namespace activity_store::plugin
