/*
 * Handles the arguments that a second start passes to the running application. Everything written
 * to the log goes through without_query when it is a deep link, while the pending store and the
 * pages receive the link whole.
 */
#include "base/json/write.hpp"
#include "base/text.hpp"
#include "desktop/main_thread.hpp"
#include "kerbwise/log.hpp"
#include "kerbwise/startup.hpp"

namespace kerbwise {

namespace {
// Sign-in links carry one-time tokens in their query; the log never shows it.
std::string_view without_query(std::string_view link) {
    return link.substr(0, link.find('?'));
}
} // namespace

bool is_deep_link(std::string_view argument) {
    return argument.starts_with(deep_link_prefix);
}

std::string describe_arguments(const std::vector<std::string>& argv) {
    std::string text = "[";
    for (std::size_t i = 0; i < argv.size(); ++i) {
        if (i)
            text += ", ";
        text +=
            base::text::quoted(is_deep_link(argv[i]) ? without_query(argv[i]) : std::string_view(argv[i]));
    }
    return text + "]";
}

void single_instance_callback(desktop::App& app, const PendingDeepLink& pending,
                              const std::vector<std::string>& argv) {
    shell_log.info("Single instance callback triggered with argv: {}", describe_arguments(argv));
    for (const auto& argument : argv) {
        if (!is_deep_link(argument))
            continue;
        shell_log.info("Deep link found in argv: {}", without_query(argument));
        // Storing is spawned and not awaited, so the event below is sent without waiting for it.
        app.runtime().spawn(store_pending_deep_link(pending, argument));
        if (auto sent = app.emit(deep_link_received_event, base::json::to_json(argument)); !sent)
            shell_log.error("Failed to emit deep link event: {}", sent.error());
    }
    // Carried out by the event loop once the callback has returned.
    desktop::post_to_main_thread([&app] {
        // The window is looked up when the task runs, and nothing happens if there is none by
        // then.
        if (desktop::Window* main = app.window("main")) {
            main->set_focus();
            main->unminimize();
        }
    });
}

} // namespace kerbwise
