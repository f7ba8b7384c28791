/*
 * Derives the permission manifests of two plugins from their command lists, so that a command and
 * its permissions stay in step; one list comes from the plugin itself, the other is kept here.
 */
#include "activity_store/plugin/activity_command_handler.hpp"
#include "kerbwise/config/app_config.hpp"

#include <array>

namespace kerbwise::config {

namespace {

// Feeds both the manifest and the grants of window_capability(), so a name added here is declared
// and granted to both windows at once.
constexpr std::array<std::string_view, 6> sim_bridge_names{"get_available_sims", "get_session",
                                                           "get_telemetry",      "get_extended_telemetry",
                                                           "get_standings",      "get_extras"};

} // namespace

std::span<const std::string_view> activity_store_commands() {
    return activity_store::plugin::activity_command_names();
}

desktop::PermissionManifest activity_store_permissions() {
    return desktop::PermissionManifest::for_commands("activity-store", activity_store_commands(),
                                                     desktop::PermissionManifest::DefaultSet::AllAllows);
}

std::span<const std::string_view> sim_bridge_commands() {
    return sim_bridge_names;
}

desktop::PermissionManifest sim_bridge_permissions() {
    return desktop::PermissionManifest::for_commands("sim-bridge", sim_bridge_names,
                                                     desktop::PermissionManifest::DefaultSet::AllAllows);
}

} // namespace kerbwise::config
