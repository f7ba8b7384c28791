#include "desktop/plugins/deep_link_plugin.hpp"
#include "kerbwise/log.hpp"
#include "kerbwise/startup.hpp"

namespace kerbwise {

namespace {

void log_deep_link_registration(const std::expected<void, std::string>& registered) {
    if (registered)
        shell_log.info("Deep links registered successfully");
    else
        shell_log.error("Failed to register deep links: {}", registered.error());
}

} // namespace

std::expected<void, std::string> setup_app(desktop::App& app) {
    auto* deep_link = app.plugin_of_type<desktop::DeepLinkPlugin>();
    if (!deep_link) {
        log_deep_link_registration({});
        return {};
    }
    // Writing the desktop entry and refreshing the desktop's database wait on
    // files and a child process: the window thread serves the page meanwhile.
    app.runtime().post_blocking(
        [registration = deep_link->scheme_registration(app)] { log_deep_link_registration(registration()); });
    return {}; // a failed registration never stops the start
}

void handle_window_event(desktop::App& app, desktop::Window& window, const desktop::WindowEvent& event) {
    if (window.label() != "main")
        return;
    // The page before it had no time to end what it recorded, and the new
    // one is about to open sessions of its own.
    if (event.kind == desktop::WindowEventKind::PageCommitted)
        end_page_sessions(app);
    if (event.kind == desktop::WindowEventKind::CloseRequested) {
        shell_log.info("Main window closed \u2014 exiting application");
        app.exit(0);
    }
}

} // namespace kerbwise
