#include "kerbwise/config/app_config.hpp"

#include <array>

namespace kerbwise::config {

namespace {

constexpr std::array<std::string_view, 45> activity_store_names{
    "activity_is_initialized",
    "activity_is_detector",
    "activity_try_become_detector",
    "activity_release_detector",
    "activity_heartbeat",
    "activity_get_db_path",
    "activity_cleanup",
    "activity_get_db_stats",
    "sim_supports_feature",
    "sim_available_features",
    "sim_unavailable_features",
    "sim_get_all",
    "sim_display_name",
    "sim_from_string",
    "daemon_spawn",
    "daemon_is_running",
    "daemon_get_status",
    "daemon_stop",
    "activity_start_session",
    "activity_end_session",
    "activity_get_session",
    "activity_list_sessions",
    "activity_list_sessions_with_counts",
    "activity_delete_session",
    "activity_add",
    "activity_add_batch",
    "activity_upsert",
    "activity_query",
    "activity_get_session_activities",
    "activity_get_stats",
    "activity_record_lap",
    "activity_get_laps",
    "activity_get_lap_stats",
    "activity_init_telemetry",
    "activity_push_telemetry",
    "activity_push_telemetry_batch",
    "activity_flush_lap_telemetry",
    "activity_flush_active_telemetry",
    "activity_end_telemetry",
    "activity_get_live_telemetry",
    "activity_get_session_telemetry_files",
    "activity_read_lap_telemetry",
    "activity_read_telemetry_time_range",
    "activity_read_telemetry_at_position",
    "activity_cleanup_telemetry",
};

constexpr std::array<std::string_view, 6> sim_bridge_names{
    "get_available_sims", "get_session", "get_telemetry", "get_extended_telemetry", "get_standings", "get_extras"};

} // namespace

std::span<const std::string_view> activity_store_commands() { return activity_store_names; }

desktop::PermissionManifest activity_store_permissions() {
    return desktop::PermissionManifest::for_commands("activity-store", activity_store_names,
                                                     desktop::PermissionManifest::DefaultSet::AllAllows);
}

std::span<const std::string_view> sim_bridge_commands() { return sim_bridge_names; }

desktop::PermissionManifest sim_bridge_permissions() {
    return desktop::PermissionManifest::for_commands("sim-bridge", sim_bridge_names,
                                                     desktop::PermissionManifest::DefaultSet::AllAllows);
}

} // namespace kerbwise::config
