#pragma once
// Start-up of the desktop application and the handlers it registers.

#include "desktop/app.hpp"
#include "kerbwise/session_token.hpp"

#include <asio/awaitable.hpp>
#include <chrono>
#include <string>
#include <vector>

namespace kerbwise {

inline constexpr std::string_view deep_link_prefix = "norvella://";
inline constexpr std::string_view deep_link_received_event = "deep-link-received";

// Logging, the modules' commands, plugins, router, handlers, context, build
// and event loop.
// Ends the process with the loop's exit code (0 after the main window
// closed, 0 for a second start, 101 when the start fails).
[[noreturn]] void run(std::vector<std::string> args, desktop::PageAssetTable assets);

// The setup hook: registers the deep-link schemes; never fails the start.
std::expected<void, std::string> setup_app(desktop::App& app);

// Closing the window labelled "main" ends the application with exit code 0;
// a page that takes that window ends the sessions of the page before it.
void handle_window_event(desktop::App& app, desktop::Window& window, const desktop::WindowEvent& event);

// The sessions the page left open, in the shared store and in the session
// database, end now. The page records while it runs and never gets to end
// what it recorded when it goes.
void end_page_sessions(desktop::App& app);

// After the event loop: the page's sessions end and the detector role is
// released, waiting at most `limit` for the databases.
void finish_run(desktop::App& app, std::chrono::milliseconds limit);

// A second start's arguments, on the window thread: each deep link is logged
// without its query, stored as the pending link and sent to the pages; then
// the main window is focused and restored.
void single_instance_callback(desktop::App& app, const PendingDeepLink& pending,
                              const std::vector<std::string>& argv);

// The argument list as the log shows it: ["a", "b"], deep links without their query.
std::string describe_arguments(const std::vector<std::string>& argv);

bool is_deep_link(std::string_view argument);

} // namespace kerbwise
