#pragma once
// A plugin's commands by name: each body answers at once on the window
// thread (the framework's own commands are all quick).

#include "desktop/command_call.hpp"
#include "desktop/permissions.hpp"

#include <functional>
#include <span>
#include <string_view>

namespace desktop {

class App;

struct PluginCommand {
    std::string_view name;
    std::function<base::CommandResult(App&, CommandCall&)> body;
};

// "allow-"/"deny-" for each command of the table.
PermissionManifest manifest_of(std::string plugin, std::span<const PluginCommand> commands);

// Runs the command named by the call; false when there is none.
bool run_plugin_command(std::span<const PluginCommand> commands, App& app, CommandCall& call);

} // namespace desktop
