#include "desktop/command_table.hpp"

namespace desktop {

bool run_plugin_command(std::span<const PluginCommand> commands, App& app, CommandCall& call) {
    for (const auto& command : commands)
        if (command.name == call.name) {
            call.respond(command.body(app, call));
            return true;
        }
    return false;
}

} // namespace desktop
