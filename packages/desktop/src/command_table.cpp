/*
 * Finds and runs a plugin's commands in a flat table, which also supplies the names for its
 * permission manifest. On a match the call is answered here; false means it is still unanswered.
 */
#include "desktop/command_table.hpp"

namespace desktop {

PermissionManifest manifest_of(std::string plugin, std::span<const PluginCommand> commands) {
    std::vector<std::string_view> names;
    for (const auto& command : commands)
        names.push_back(command.name);
    return PermissionManifest::for_commands(std::move(plugin), names);
}

bool run_plugin_command(std::span<const PluginCommand> commands, App& app, CommandCall& call) {
    for (const auto& command : commands)
        if (command.name == call.name) {
            call.respond(run_guarded(call.name, [&] { return command.body(app, call); }));
            return true;
        }
    return false;
}

} // namespace desktop
