#include "desktop/plugins/deep_link_plugin.hpp"
#include "kerbwise/log.hpp"
#include "kerbwise/startup.hpp"

namespace kerbwise {

std::expected<void, std::string> setup_app(desktop::App& app) {
    std::expected<void, std::string> registered;
    if (auto* deep_link = app.plugin_of_type<desktop::DeepLinkPlugin>())
        registered = deep_link->register_schemes(app);
    if (registered)
        shell_log.info("Deep links registered successfully");
    else
        shell_log.error("Failed to register deep links: {}", registered.error());
    return {}; // a failed registration never stops the start
}

void handle_window_event(desktop::App& app, desktop::Window& window, const desktop::WindowEvent& event) {
    if (event.kind == desktop::WindowEventKind::CloseRequested && window.label() == "main") {
        shell_log.info("Main window closed \u2014 exiting application");
        app.exit(0);
    }
}

} // namespace kerbwise
