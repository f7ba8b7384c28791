#pragma once
// The bodies of the activity-store plugin's commands, by what they need. Each
// reads its own arguments first, in its own order, so that an argument error
// comes before anything else it would answer; answers are JSON text, errors
// the texts the page receives.

#include "activity_store/plugin/activity_command_handler.hpp"
#include "activity_store/plugin/activity_store_state.hpp"
#include "activity_store/telemetry/telemetry_commands.hpp"
#include "base/command_result.hpp"
#include "base/json/command_args.hpp"

#include <asio/awaitable.hpp>
#include <nlohmann/json_fwd.hpp>

namespace activity_store::plugin {

using telemetry::StoreAccess;

// Fixed data and the file system only: no plugin state.
base::CommandResult activity_get_db_path(const base::json::CommandArgs& args);
base::CommandResult sim_supports_feature(const base::json::CommandArgs& args);
base::CommandResult sim_available_features(const base::json::CommandArgs& args);
base::CommandResult sim_unavailable_features(const base::json::CommandArgs& args);
base::CommandResult sim_get_all(const base::json::CommandArgs& args);
base::CommandResult sim_display_name(const base::json::CommandArgs& args);
base::CommandResult sim_from_string(const base::json::CommandArgs& args);

// The daemon's lock, the process list and the search; quick enough for the window thread.
base::CommandResult daemon_is_running(const DaemonCommandOptions& options);
base::CommandResult daemon_get_status(const DaemonCommandOptions& options);
// These wait for the daemon, without holding a thread.
asio::awaitable<base::CommandResult> daemon_spawn(const DaemonCommandOptions& options);
asio::awaitable<base::CommandResult> daemon_stop(const DaemonCommandOptions& options);

// The slots of the plugin state themselves.
base::CommandResult activity_is_initialized(const ActivityStoreState& state);
base::CommandResult activity_is_detector(const ActivityStoreState& state);
base::CommandResult activity_try_become_detector(const ActivityStoreState& state);
base::CommandResult activity_release_detector(const ActivityStoreState& state);
base::CommandResult activity_heartbeat(const ActivityStoreState& state);

// The store, through what get_store answered (the store, or its error text).
base::CommandResult activity_get_stats(const StoreAccess& store, const base::json::CommandArgs& args);
base::CommandResult activity_get_db_stats(const StoreAccess& store, const base::json::CommandArgs& args);
base::CommandResult activity_cleanup(const StoreAccess& store, const base::json::CommandArgs& args);
base::CommandResult activity_start_session(const StoreAccess& store, const base::json::CommandArgs& args);
base::CommandResult activity_end_session(const StoreAccess& store, const base::json::CommandArgs& args);
base::CommandResult activity_get_session(const StoreAccess& store, const base::json::CommandArgs& args);
base::CommandResult activity_list_sessions(const StoreAccess& store, const base::json::CommandArgs& args);
base::CommandResult activity_list_sessions_with_counts(const StoreAccess& store,
                                                       const base::json::CommandArgs& args);
base::CommandResult activity_delete_session(const StoreAccess& store, const base::json::CommandArgs& args);
base::CommandResult activity_add(const StoreAccess& store, const base::json::CommandArgs& args);
base::CommandResult activity_add_batch(const StoreAccess& store, const base::json::CommandArgs& args);
base::CommandResult activity_upsert(const StoreAccess& store, const base::json::CommandArgs& args);
base::CommandResult activity_query(const StoreAccess& store, const base::json::CommandArgs& args);
base::CommandResult activity_get_session_activities(const StoreAccess& store,
                                                    const base::json::CommandArgs& args);
base::CommandResult activity_record_lap(const StoreAccess& store, const base::json::CommandArgs& args);
base::CommandResult activity_get_laps(const StoreAccess& store, const base::json::CommandArgs& args);
base::CommandResult activity_get_lap_stats(const StoreAccess& store, const base::json::CommandArgs& args);

} // namespace activity_store::plugin
