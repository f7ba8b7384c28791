#pragma once
// A plugin adds commands ("plugin:<name>|<command>"), state and start-up work
// to an application. Plugins are set up in the order they were registered,
// while the application is built and before any window exists.

#include "desktop/command_call.hpp"
#include "desktop/permissions.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace desktop {

class App;

class Plugin {
  public:
    virtual ~Plugin() = default;

    virtual std::string_view name() const = 0;

    // Runs on the main thread during the build. An error ends the start.
    virtual std::expected<void, std::string> setup(App&) { return {}; }

    // A call the ACL has let through, its name without the prefix. True when
    // the plugin takes it; it answers through the call's responder.
    virtual bool handle(App&, CommandCall&) { return false; }

    // Whether the plugin has a command of that name (without the prefix). A
    // call of a name it lacks is answered as not found, before the ACL is
    // asked; plugins that do not say are asked through handle().
    virtual bool has_command(std::string_view) const { return true; }

    // The permissions the plugin defines; none when the application's
    // context carries its manifest.
    virtual std::optional<PermissionManifest> permissions() const { return std::nullopt; }

    // Runs on the window thread once every window exists, before the setup hook.
    virtual void windows_created(App&) {}

    // Runs on the window thread when the event loop has ended.
    virtual void shutdown(App&) {}
};

} // namespace desktop
