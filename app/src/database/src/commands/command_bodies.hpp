#pragma once
// The bodies behind the session_db_ command names, grouped by what they keep.

#include "command_support.hpp"

namespace kerbwise::database::commands {

base::CommandResult init(DatabaseSlot& database, const CommandArgs& args);

base::CommandResult create_session(DatabaseSlot& database, const CommandArgs& args);
base::CommandResult update_session(DatabaseSlot& database, const CommandArgs& args);
base::CommandResult get_session(DatabaseSlot& database, const CommandArgs& args);
base::CommandResult get_recent_sessions(DatabaseSlot& database, const CommandArgs& args);
base::CommandResult get_sessions_by_track(DatabaseSlot& database, const CommandArgs& args);

base::CommandResult record_lap(DatabaseSlot& database, const CommandArgs& args);
base::CommandResult get_best_laps(DatabaseSlot& database, const CommandArgs& args);
base::CommandResult record_telemetry(DatabaseSlot& database, const CommandArgs& args);

base::CommandResult get_track_stats(DatabaseSlot& database, const CommandArgs& args);

base::CommandResult save_chat_message(DatabaseSlot& database, const CommandArgs& args);
base::CommandResult search_chat(DatabaseSlot& database, const CommandArgs& args);
base::CommandResult get_recent_chat_context(DatabaseSlot& database, const CommandArgs& args);

base::CommandResult save_competitor(DatabaseSlot& database, const CommandArgs& args);
base::CommandResult save_competitors(DatabaseSlot& database, const CommandArgs& args);
base::CommandResult get_session_competitors(DatabaseSlot& database, const CommandArgs& args);
base::CommandResult search_driver_history(DatabaseSlot& database, const CommandArgs& args);
base::CommandResult has_raced_with_driver(DatabaseSlot& database, const CommandArgs& args);

base::CommandResult save_standings_snapshot(DatabaseSlot& database, const CommandArgs& args);
base::CommandResult get_standings_history(DatabaseSlot& database, const CommandArgs& args);

base::CommandResult record_incident(DatabaseSlot& database, const CommandArgs& args);
base::CommandResult get_session_incidents(DatabaseSlot& database, const CommandArgs& args);
base::CommandResult get_recent_incidents(DatabaseSlot& database, const CommandArgs& args);
base::CommandResult get_driver_incidents(DatabaseSlot& database, const CommandArgs& args);

base::CommandResult save_activity_event(DatabaseSlot& database, const CommandArgs& args);
base::CommandResult get_activity_events_by_type(DatabaseSlot& database, const CommandArgs& args);
base::CommandResult get_events_around_time(DatabaseSlot& database, const CommandArgs& args);

base::CommandResult get_schema(DatabaseSlot& database, const CommandArgs& args);
base::CommandResult query(DatabaseSlot& database, const CommandArgs& args);

} // namespace kerbwise::database::commands
