#pragma once
// What each socket request does to the daemon's state and the store, and the
// one response it gets. A failing store call answers Error with the store
// error's display text, and nothing after it happens.

#include "activity_store/ipc/daemon_request.hpp"
#include "activity_store/ipc/daemon_response.hpp"
#include "daemon_state.hpp"

namespace telvane {

activity_store::ipc::DaemonResponse handle_request(DaemonState& state,
                                                   activity_store::ipc::DaemonRequest request);

} // namespace telvane
