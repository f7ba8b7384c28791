/*
 * Binds command names to their bodies in a table built at compile time and gives two ways to reach
 * it: the whole table as a span, or one entry by name. Calling an entry's function wraps the JSON
 * arguments in CommandArgs together with the entry's own name and passes them to the body. The
 * table is constant, so looking it up needs no lock and no earlier set-up.
 */
#include "command_bodies.hpp"

#include <array>

namespace kerbwise::database {
namespace {

using namespace commands;

// The quoted name is what a lookup compares and the identifier picks the body; the compiler
// doesn't check that the two agree, so keep them equal when adding a command. A name must occur
// once, since a lookup stops at the first match. The last entry differs in also carrying the first
// half of its body.
constexpr std::array table = {
    command<"session_db_init", session_db_init>(),
    command<"session_db_create_session", session_db_create_session>(),
    command<"session_db_update_session", session_db_update_session>(),
    command<"session_db_get_session", session_db_get_session>(),
    command<"session_db_get_recent_sessions", session_db_get_recent_sessions>(),
    command<"session_db_get_sessions_by_track", session_db_get_sessions_by_track>(),
    command<"session_db_record_lap", session_db_record_lap>(),
    command<"session_db_get_best_laps", session_db_get_best_laps>(),
    command<"session_db_record_telemetry", session_db_record_telemetry>(),
    command<"session_db_get_track_stats", session_db_get_track_stats>(),
    command<"session_db_save_chat_message", session_db_save_chat_message>(),
    command<"session_db_search_chat", session_db_search_chat>(),
    command<"session_db_get_recent_chat_context", session_db_get_recent_chat_context>(),
    command<"session_db_save_competitor", session_db_save_competitor>(),
    command<"session_db_save_competitors", session_db_save_competitors>(),
    command<"session_db_get_session_competitors", session_db_get_session_competitors>(),
    command<"session_db_get_driver_snapshots", session_db_get_driver_snapshots>(),
    command<"session_db_search_driver_history", session_db_search_driver_history>(),
    command<"session_db_has_raced_with_driver", session_db_has_raced_with_driver>(),
    command<"session_db_save_standings_snapshot", session_db_save_standings_snapshot>(),
    command<"session_db_get_standings_history", session_db_get_standings_history>(),
    command<"session_db_record_incident", session_db_record_incident>(),
    command<"session_db_get_session_incidents", session_db_get_session_incidents>(),
    command<"session_db_get_recent_incidents", session_db_get_recent_incidents>(),
    command<"session_db_get_driver_incidents", session_db_get_driver_incidents>(),
    command<"session_db_save_activity_event", session_db_save_activity_event>(),
    command<"session_db_get_activity_events_by_type", session_db_get_activity_events_by_type>(),
    command<"session_db_get_events_around_time", session_db_get_events_around_time>(),
    command<"session_db_get_schema", session_db_get_schema>(),
    split_command<"session_db_query", session_db_query, begin_session_db_query>(),
};

} // namespace

// The span refers to the table itself, which has static storage, so it stays valid for the whole
// run.
std::span<const SessionDbCommand> session_db_commands() {
    return table;
}

// Compares whole names, case included, and answers null for an unknown one, which callers must
// check. The stored names leave out the literal's terminating zero: "session_db_init" takes 16
// characters as an array but is compared as 15.
const SessionDbCommand* find_session_db_command(std::string_view name) {
    auto found =
        std::find_if(table.begin(), table.end(), [&](const SessionDbCommand& c) { return c.name == name; });
    return found == table.end() ? nullptr : &*found;
}

} // namespace kerbwise::database
