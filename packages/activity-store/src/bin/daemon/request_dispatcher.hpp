#pragma once
// What each socket request does to the daemon's state and the store, and the
// one response it gets. A failing store call answers Error with the store
// error's display text, and nothing after it happens.

#include "activity_store/ipc/daemon_request.hpp"
#include "activity_store/ipc/daemon_response.hpp"
#include "client_subscriptions.hpp"
#include "daemon_state.hpp"

namespace telvane {

// `subscriptions` are those of the connection the request came on.
activity_store::ipc::DaemonResponse handle_request(DaemonState& state,
                                                   activity_store::ipc::DaemonRequest request,
                                                   ClientSubscriptions& subscriptions);

} // namespace telvane
