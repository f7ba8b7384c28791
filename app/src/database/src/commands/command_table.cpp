#include "command_bodies.hpp"

#include <array>

namespace kerbwise::database {
namespace {

using namespace commands;

constexpr std::array table = {
    command<"session_db_init", init>(),
    command<"session_db_create_session", create_session>(),
    command<"session_db_update_session", update_session>(),
    command<"session_db_get_session", get_session>(),
    command<"session_db_get_recent_sessions", get_recent_sessions>(),
    command<"session_db_get_sessions_by_track", get_sessions_by_track>(),
    command<"session_db_record_lap", record_lap>(),
    command<"session_db_get_best_laps", get_best_laps>(),
    command<"session_db_record_telemetry", record_telemetry>(),
    command<"session_db_get_track_stats", get_track_stats>(),
    command<"session_db_save_chat_message", save_chat_message>(),
    command<"session_db_search_chat", search_chat>(),
    command<"session_db_get_recent_chat_context", get_recent_chat_context>(),
    command<"session_db_save_competitor", save_competitor>(),
    command<"session_db_save_competitors", save_competitors>(),
    command<"session_db_get_session_competitors", get_session_competitors>(),
    command<"session_db_search_driver_history", search_driver_history>(),
    command<"session_db_has_raced_with_driver", has_raced_with_driver>(),
    command<"session_db_save_standings_snapshot", save_standings_snapshot>(),
    command<"session_db_get_standings_history", get_standings_history>(),
    command<"session_db_record_incident", record_incident>(),
    command<"session_db_get_session_incidents", get_session_incidents>(),
    command<"session_db_get_recent_incidents", get_recent_incidents>(),
    command<"session_db_get_driver_incidents", get_driver_incidents>(),
    command<"session_db_save_activity_event", save_activity_event>(),
    command<"session_db_get_activity_events_by_type", get_activity_events_by_type>(),
    command<"session_db_get_events_around_time", get_events_around_time>(),
    command<"session_db_get_schema", get_schema>(),
    command<"session_db_query", query>(),
};

} // namespace

std::span<const SessionDbCommand> session_db_commands() {
    return table;
}

const SessionDbCommand* find_session_db_command(std::string_view name) {
    auto found =
        std::find_if(table.begin(), table.end(), [&](const SessionDbCommand& c) { return c.name == name; });
    return found == table.end() ? nullptr : &*found;
}

} // namespace kerbwise::database
