#pragma once
// The activity-store plugin's command handler: the commands the pages call
// as "plugin:activity-store|<name>" (the framework strips the prefix and
// checks the window's permissions first), each with its mode and body. Its
// table is apart from the application router's because its threading is:
// its tasks keep an order of their own, on a strand of this plugin, not in
// the router's queue.
//
// Synchronous commands (the simulator catalogue, the database path and the
// two daemon probes) answer on the calling thread before the call returns;
// none of them touches the plugin state. Every other command runs as a task
// on the application's runtime. The page issues those without awaiting them
// and relies on their order (samples pushed, then the lap flushed, then the
// recording ended), so they run on one strand, in the order they were
// issued: each starts only after the one before it has answered or is
// waiting on a timer (the daemon's start and stop).

#include "activity_store/daemon_control/daemon_control.hpp"
#include "activity_store/plugin/activity_store_state.hpp"
#include "base/command_result.hpp"

#include <asio/any_io_executor.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>

namespace activity_store::plugin {

enum class CommandMode { Sync, Async };

// The command names, in the order of the command table.
std::span<const std::string_view> activity_command_names();

// Sync or async; nothing for a name that is not in the table.
std::optional<CommandMode> activity_command_mode(std::string_view name);

// How the daemon commands find the daemon and wait for it.
struct DaemonCommandOptions {
    daemon_control::DaemonSearch search;
    // How long daemon_spawn gives a new daemon to take its lock, and
    // daemon_stop an ended one to let go of it, before answering.
    std::chrono::milliseconds settle_time{500};
};

// Takes the answer of one call, from any thread, once.
using Respond = std::function<void(base::CommandResult)>;

class ActivityCommandHandler {
  public:
    // `state` is the one the plugin's setup registered; tasks run on
    // `runtime`, which must have more threads than this plugin's one strand
    // (the heartbeat runs there too).
    ActivityCommandHandler(std::shared_ptr<const ActivityStoreState> state, asio::any_io_executor runtime,
                           DaemonCommandOptions daemon = {});

    // False for a name that is not in the table, matched exactly; the call
    // is then not answered here. Otherwise the call is answered: a
    // synchronous command before this returns, an asynchronous one when its
    // task ends. Arguments are read by the body, in its own order, before
    // it does anything else.
    bool invoke_activity_command(std::string_view name, nlohmann::json args, Respond respond) const;

  private:
    struct Shared;
    std::shared_ptr<Shared> m_shared; // shared with every task still running
};

} // namespace activity_store::plugin
