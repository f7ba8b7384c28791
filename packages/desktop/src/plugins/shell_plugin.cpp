/*
 * Opens a path or address with the system's handler when the configuration turns this on. setup()
 * reads the switch once, and handle() consults it for each "open" command before passing the path
 * on.
 */
#include "desktop/plugins/shell_plugin.hpp"

#include "base/json/command_args.hpp"
#include "desktop/app.hpp"
#include "desktop/system_open.hpp"

#include <array>

namespace desktop {

namespace {
constexpr std::array<std::string_view, 1> shell_commands{"open"};
}

std::expected<void, std::string> ShellPlugin::setup(App& app) {
    const nlohmann::json& settings = app.context().config.plugins;
    auto found = settings.find("shell");
    // Opening stays off when the shell section or its "open" entry is absent.
    m_open_enabled = found != settings.end() && found->value("open", false);
    return {};
}

bool ShellPlugin::handle(App&, CommandCall& call) {
    if (call.name != "open")
        return false;
    auto path = base::json::read_command_arg<std::string>(call.args, call.name, "path");
    if (!path) {
        call.respond(base::refuse(path.error()));
        return true;
    }
    if (!m_open_enabled) {
        call.respond(base::refuse("Opening addresses is not enabled"));
        return true;
    }
    // The result arrives through a callback, so the responder is captured by value instead of
    // relying on call.
    open_with_system(*path, [responder = call.responder](OpenResult opened) {
        responder.respond(opened ? base::answer_null() : base::refuse(opened.error()));
    });
    return true;
}

std::optional<PermissionManifest> ShellPlugin::permissions() const {
    return PermissionManifest::for_commands("shell", shell_commands);
}

} // namespace desktop
