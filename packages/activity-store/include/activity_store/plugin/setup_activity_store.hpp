#pragma once
// The activity-store plugin's setup: at application start, before any window
// can send a command, it opens the store, creates this instance's
// coordinator, tries once for the detector role, fills the state's slots,
// starts the heartbeat task and registers the state with the host.
//
// It never fails the start. When the store cannot be opened or the first
// attempt fails, one error line says why, both slots stay empty for the
// whole run (there is no later attempt) and the application runs without a
// store; the heartbeat task runs all the same and finds nothing to do.
//
// It blocks on the database, so it runs on the thread that builds the
// application, never on a worker of the runtime.

#include "activity_store/app_kind.hpp"
#include "activity_store/coordinator/coordinator.hpp"
#include "activity_store/plugin/heartbeat_loop.hpp"
#include "activity_store/plugin/plugin_host.hpp"

#include <chrono>
#include <string_view>

namespace activity_store::plugin {

inline constexpr std::string_view plugin_name = "activity-store";

struct SetupOptions {
    std::chrono::milliseconds heartbeat_period = plugin::heartbeat_period;
    coordinator::CoordinatorOptions coordinator;
};

void setup_activity_store(PluginHost& host, AppKind kind, SetupOptions options = {});

} // namespace activity_store::plugin
