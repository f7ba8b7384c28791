#pragma once
// What the activity-store setup needs of the application that hosts it. The
// desktop application's framework implements it over its own application
// object; tests stand in with a small host of their own.

#include "activity_store/plugin/activity_store_state.hpp"

#include <asio/any_io_executor.hpp>
#include <memory>

namespace activity_store::plugin {

class PluginHost {
  public:
    virtual ~PluginHost() = default;

    // The application's asynchronous runtime, on which the heartbeat task
    // runs for the rest of the process. Its passes block their thread on the
    // database, so the runtime must have more than one worker thread.
    virtual asio::any_io_executor executor() = 0;

    // Keeps the state as the application's managed state, where the plugin's
    // commands find it by its type, for the rest of the process.
    virtual void manage(std::shared_ptr<ActivityStoreState> state) = 0;
};

} // namespace activity_store::plugin
