/*
 * Lets pages subscribe to events and send them to each other through four commands. Two factories
 * build the table entries: one for the commands that change a window's subscriptions, one for
 * those that send. Each handler reads and checks its arguments first and refuses the call at the
 * first bad one, before anything is changed or sent. The plugin runs commands and derives its
 * permissions from the same table.
 */
#include "base/json/command_args.hpp"
#include "core_plugins.hpp"
#include "desktop/app.hpp"
#include "desktop/command_table.hpp"
#include "desktop/event_name.hpp"

#include <array>

namespace desktop::detail {

namespace {

// Both kinds of command read the event name here, so a name that cannot be listened to cannot be
// sent either.
std::expected<std::string, std::string> event_arg(const CommandCall& call) {
    auto event = base::json::read_command_arg<std::string>(call.args, call.name, "event");
    if (!event)
        return event;
    if (!is_valid_event_name(*event))
        return std::unexpected(invalid_event_name_message(*event));
    return event;
}

std::expected<std::string, std::string> payload_arg(const CommandCall& call) {
    auto payload = base::json::read_optional_command_arg<nlohmann::json>(call.args, call.name, "payload");
    if (!payload)
        return std::unexpected(payload.error());
    // A call without a payload sends the JSON text "null", so listeners get a value in either
    // case.
    return payload->value_or(nullptr).dump();
}

// listen and unlisten count the caller's subscriptions to one event.
PluginCommand subscription(std::string_view name, void (Window::*change)(const std::string&)) {
    return {name, [change](App& app, CommandCall& call) -> base::CommandResult {
                auto event = event_arg(call);
                if (!event)
                    return base::refuse(event.error());
                // The window is looked up by the caller's label, so a page changes only its own
                // window's subscriptions. If that window is no longer there, nothing changes and
                // the answer is still null.
                if (Window* window = app.window(call.window_label))
                    (window->*change)(*event);
                return base::answer_null();
            }};
}

// With TargetWindow the `target` argument is required; with EveryWindow it is not read at all.
enum class Recipients { EveryWindow, TargetWindow };

// emit sends to every window, emit_to to the one named by `target`.
PluginCommand sending(std::string_view name, Recipients recipients) {
    return {name, [recipients](App& app, CommandCall& call) -> base::CommandResult {
                std::optional<std::string> target;
                if (recipients == Recipients::TargetWindow) {
                    auto label = base::json::read_command_arg<std::string>(call.args, call.name, "target");
                    if (!label)
                        return base::refuse(label.error());
                    target = std::move(*label);
                }
                auto event = event_arg(call);
                if (!event)
                    return base::refuse(event.error());
                auto payload = payload_arg(call);
                if (!payload)
                    return base::refuse(payload.error());
                // `target` is set only for TargetWindow, so its presence picks the call. Just one
                // branch runs, so the payload is moved once.
                auto sent = target ? app.emit_to(*target, *event, std::move(*payload))
                                   : app.emit(*event, std::move(*payload));
                return sent ? base::answer_null() : base::refuse(sent.error());
            }};
}

// Built on the first call and shared from then on. A command added here is handled and also gets
// its permissions, with no second list to keep in step.
const std::array<PluginCommand, 4>& event_commands() {
    static const std::array<PluginCommand, 4> commands = {
        subscription("listen", &Window::add_listener),
        subscription("unlisten", &Window::remove_listener_named),
        sending("emit", Recipients::EveryWindow),
        sending("emit_to", Recipients::TargetWindow),
    };
    return commands;
}

class EventPlugin final : public Plugin {
  public:
    std::string_view name() const override { return "event"; }
    bool handle(App& app, CommandCall& call) override {
        return run_plugin_command(event_commands(), app, call);
    }
    std::optional<PermissionManifest> permissions() const override {
        return manifest_of("event", event_commands());
    }
};

} // namespace

std::unique_ptr<Plugin> make_event_plugin() {
    return std::make_unique<EventPlugin>();
}

} // namespace desktop::detail
