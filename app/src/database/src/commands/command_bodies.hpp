/*
 * Declares one function per command, all with the signature of CommandBody, because the command
 * table passes them as template arguments. The bodies that read arguments do so before they ask
 * for the database, so a malformed argument is answered without waiting for the lock. The ones
 * that use lock_database hold the lock until they return. Apart from session_db_init, which opens
 * the slot, the bodies defined beside it answer an error while the slot holds no database.
 */
#pragma once
// The bodies of the session_db_ commands, each named after its command.

#include "command_support.hpp"

namespace kerbwise::database::commands {

base::CommandResult session_db_init(DatabaseSlot& database, const CommandArgs& args);

base::CommandResult session_db_create_session(DatabaseSlot& database, const CommandArgs& args);
// Finds the row by id and answers null even when no session has that id, so the answer doesn't
// tell whether anything changed.
base::CommandResult session_db_update_session(DatabaseSlot& database, const CommandArgs& args);
// An unknown id is not an error: the answer is null.
base::CommandResult session_db_get_session(DatabaseSlot& database, const CommandArgs& args);
base::CommandResult session_db_get_recent_sessions(DatabaseSlot& database, const CommandArgs& args);
base::CommandResult session_db_get_sessions_by_track(DatabaseSlot& database, const CommandArgs& args);

base::CommandResult session_db_record_lap(DatabaseSlot& database, const CommandArgs& args);
base::CommandResult session_db_get_best_laps(DatabaseSlot& database, const CommandArgs& args);
base::CommandResult session_db_record_telemetry(DatabaseSlot& database, const CommandArgs& args);

base::CommandResult session_db_get_track_stats(DatabaseSlot& database, const CommandArgs& args);

base::CommandResult session_db_save_chat_message(DatabaseSlot& database, const CommandArgs& args);
base::CommandResult session_db_search_chat(DatabaseSlot& database, const CommandArgs& args);
base::CommandResult session_db_get_recent_chat_context(DatabaseSlot& database, const CommandArgs& args);

base::CommandResult session_db_save_competitor(DatabaseSlot& database, const CommandArgs& args);
// An empty list still begins and commits a transaction, and answers null.
base::CommandResult session_db_save_competitors(DatabaseSlot& database, const CommandArgs& args);
base::CommandResult session_db_get_session_competitors(DatabaseSlot& database, const CommandArgs& args);
// The lap bound is inclusive: with fromLap 10, rows with 10 or more completed laps are answered.
base::CommandResult session_db_get_driver_snapshots(DatabaseSlot& database, const CommandArgs& args);
base::CommandResult session_db_search_driver_history(DatabaseSlot& database, const CommandArgs& args);
// The name is matched as a substring, without regard to ASCII case, so "Ann" also finds "Joanna".
base::CommandResult session_db_has_raced_with_driver(DatabaseSlot& database, const CommandArgs& args);

base::CommandResult session_db_save_standings_snapshot(DatabaseSlot& database, const CommandArgs& args);
base::CommandResult session_db_get_standings_history(DatabaseSlot& database, const CommandArgs& args);

base::CommandResult session_db_record_incident(DatabaseSlot& database, const CommandArgs& args);
base::CommandResult session_db_get_session_incidents(DatabaseSlot& database, const CommandArgs& args);
base::CommandResult session_db_get_recent_incidents(DatabaseSlot& database, const CommandArgs& args);
base::CommandResult session_db_get_driver_incidents(DatabaseSlot& database, const CommandArgs& args);

base::CommandResult session_db_save_activity_event(DatabaseSlot& database, const CommandArgs& args);
base::CommandResult session_db_get_activity_events_by_type(DatabaseSlot& database, const CommandArgs& args);
base::CommandResult session_db_get_events_around_time(DatabaseSlot& database, const CommandArgs& args);

base::CommandResult session_db_get_schema(DatabaseSlot& database, const CommandArgs& args);
// Doesn't take the slot's lock: the statement runs on a connection opened for this one query.
// Without a limit argument, 50 is used.
base::CommandResult session_db_query(DatabaseSlot& database, const CommandArgs& args);
// session_db_query's first half: its arguments, checks and snapshot.
std::expected<PreparedQuery, std::string> begin_session_db_query(DatabaseSlot& database,
                                                                 const CommandArgs& args);

} // namespace kerbwise::database::commands
