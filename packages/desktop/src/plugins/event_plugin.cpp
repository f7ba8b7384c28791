#include "core_plugins.hpp"

#include "desktop/app.hpp"
#include "desktop/command_table.hpp"
#include "desktop/event_name.hpp"

#include "base/json/command_args.hpp"

#include <array>

namespace desktop::detail {

namespace {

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
    return payload->value_or(nullptr).dump();
}

const std::array<PluginCommand, 4>& event_commands() {
    static const std::array<PluginCommand, 4> commands = {{
        {"listen",
         [](App& app, CommandCall& call) -> base::CommandResult {
             auto event = event_arg(call);
             if (!event)
                 return base::refuse(event.error());
             if (Window* window = app.window(call.window_label))
                 window->add_listener(*event);
             return base::answer_null();
         }},
        {"unlisten",
         [](App& app, CommandCall& call) -> base::CommandResult {
             auto event = event_arg(call);
             if (!event)
                 return base::refuse(event.error());
             if (Window* window = app.window(call.window_label))
                 window->remove_listener(*event);
             return base::answer_null();
         }},
        {"emit",
         [](App& app, CommandCall& call) -> base::CommandResult {
             auto event = event_arg(call);
             if (!event)
                 return base::refuse(event.error());
             auto payload = payload_arg(call);
             if (!payload)
                 return base::refuse(payload.error());
             if (auto sent = app.emit(*event, std::move(*payload)); !sent)
                 return base::refuse(sent.error());
             return base::answer_null();
         }},
        {"emit_to",
         [](App& app, CommandCall& call) -> base::CommandResult {
             auto target = base::json::read_command_arg<std::string>(call.args, call.name, "target");
             if (!target)
                 return base::refuse(target.error());
             auto event = event_arg(call);
             if (!event)
                 return base::refuse(event.error());
             auto payload = payload_arg(call);
             if (!payload)
                 return base::refuse(payload.error());
             if (auto sent = app.emit_to(*target, *event, std::move(*payload)); !sent)
                 return base::refuse(sent.error());
             return base::answer_null();
         }},
    }};
    return commands;
}

class EventPlugin final : public Plugin {
public:
    std::string_view name() const override { return "event"; }
    bool handle(App& app, CommandCall& call) override { return run_plugin_command(event_commands(), app, call); }
    std::optional<PermissionManifest> permissions() const override {
        std::vector<std::string_view> names;
        for (const auto& command : event_commands())
            names.push_back(command.name);
        return PermissionManifest::for_commands("event", names);
    }
};

} // namespace

std::unique_ptr<Plugin> make_event_plugin() { return std::make_unique<EventPlugin>(); }

} // namespace desktop::detail
