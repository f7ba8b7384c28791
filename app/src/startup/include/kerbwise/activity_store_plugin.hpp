#pragma once
// The "activity-store" plugin, last of the application's plugins: its setup
// opens the shared activity store for this application kind, tries once for
// the detector role and starts the heartbeat; its commands reach the store
// through the state the setup registers.

#include "activity_store/app_kind.hpp"
#include "desktop/plugin.hpp"

#include <memory>

namespace kerbwise {

std::unique_ptr<desktop::Plugin> init_activity_store_plugin(activity_store::AppKind kind);

} // namespace kerbwise
