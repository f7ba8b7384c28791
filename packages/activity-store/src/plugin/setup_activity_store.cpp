#include "activity_store/plugin/setup_activity_store.hpp"

#include "activity_store/telemetry/end_recording.hpp"
#include "base/expected.hpp"
#include "ended_sessions_log.hpp"
#include "plugin_log.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <mutex>

namespace activity_store::plugin {
namespace {

struct OpenedStore {
    ActivityStore store;
    coordinator::Coordinator coordinator;
};

// On failure whatever was built is dropped here, before the caller logs:
// the coordinator (releasing nothing, it holds no role) and the connection.
StoreResult<OpenedStore> open_store(AppKind kind, coordinator::CoordinatorOptions options) {
    ActivityStore store = KW_TRY(ActivityStore::open(activity_source_of(kind)));
    // Before the page can open a session of its own.
    log_ended_sessions(end_open_sessions(store, SessionEnd::AtLastActivity), "left open by an earlier run");
    // Their recordings, and any other that ended without its active file
    // taken, are never started again: their last samples are recovered now.
    telemetry::recover_ended_recordings(store);
    coordinator::Coordinator coordinator =
        KW_TRY(coordinator::Coordinator::create(store.database, kind, std::move(options)));
    bool is_detector = KW_TRY(coordinator.try_become_detector());
    plugin_log.info("Activity store initialized for {}, is_detector: {}", display_name(kind), is_detector);
    return OpenedStore{std::move(store), std::move(coordinator)};
}

} // namespace

void setup_activity_store(PluginHost& host, AppKind kind, SetupOptions options) {
    auto state = std::make_shared<ActivityStoreState>(
        ActivityStoreState{std::make_shared<StoreSlot>(), std::make_shared<CoordinatorSlot>(), kind});

    if (auto opened = open_store(kind, std::move(options.coordinator))) {
        // One slot lock at a time; nothing else can see the slots yet.
        {
            std::unique_lock lock(state->store_slot->mutex);
            state->store_slot->value = std::move(opened->store);
        }
        {
            std::unique_lock lock(state->coordinator_slot->mutex);
            state->coordinator_slot->value.emplace(std::move(opened->coordinator));
        }
    } else {
        plugin_log.error("Failed to initialize activity store: {}", opened.error().to_string());
    }

    asio::co_spawn(host.executor(), run_heartbeat_loop(state->coordinator_slot, options.heartbeat_period),
                   asio::detached);
    host.manage(std::move(state));
}

} // namespace activity_store::plugin
