/*
 * Publishes window operations as a table of named commands behind one plugin. A call enters
 * through handle, which passes it on together with the table; most entries are nested wrappers,
 * where query or action shapes the answer, on_window finds the window through target, and the
 * innermost lambda does the work. A window that cannot be found, or an argument that cannot be
 * read, ends the call as a refusal carrying the message. The table is built once and also feeds
 * the permission manifest, so both work from the same list.
 */
#include "base/json/command_args.hpp"
#include "core_plugins.hpp"
#include "desktop/app.hpp"
#include "desktop/command_table.hpp"

#include <array>
#include <fmt/format.h>

namespace desktop::detail {

namespace {

struct PositionAnswer {
    int x = 0;
    int y = 0;
};
// Has to stay in the namespace of its struct: argument-dependent lookup reaches it through the
// type_identity argument. The strings are the keys of the JSON answer, so renaming one changes
// what callers receive.
constexpr auto record_description(std::type_identity<PositionAnswer>) {
    return base::json::record<PositionAnswer>("Position", base::json::field<&PositionAnswer::x>("x"),
                                              base::json::field<&PositionAnswer::y>("y"));
}

struct SizeAnswer {
    int width = 0;
    int height = 0;
};
constexpr auto record_description(std::type_identity<SizeAnswer>) {
    return base::json::record<SizeAnswer>("Size", base::json::field<&SizeAnswer::width>("width"),
                                          base::json::field<&SizeAnswer::height>("height"));
}

// The window named by the optional `label` argument, else the caller's.
std::expected<Window*, std::string> target(App& app, const CommandCall& call) {
    auto label = base::json::read_optional_command_arg<std::string>(call.args, call.name, "label");
    if (!label)
        return std::unexpected(label.error());
    // A missing label falls back to the calling window, while a label that could not be read has
    // already returned its error above. On success the pointer is never null, which lets on_window
    // dereference it without another check.
    std::string wanted = label->value_or(call.window_label);
    if (Window* window = app.window(wanted))
        return window;
    return std::unexpected(fmt::format("window not found: {}", wanted));
}

// Wraps f so that it runs only once its window is known; otherwise the call is refused and f is
// not reached. The lambda keeps its own copy of f and is not mutable, so f must be callable as
// const.
template <class F>
PluginCommand on_window(std::string_view name, F f) {
    return {name, [f](App& app, CommandCall& call) -> base::CommandResult {
                auto window = target(app, call);
                if (!window)
                    return base::refuse(window.error());
                return f(**window, call);
            }};
}

// For commands that report something: whatever f returns becomes the answer, so it must be a type
// base::answer can encode. The call is not passed on, so f cannot read further arguments.
template <class F>
PluginCommand query(std::string_view name, F f) {
    return on_window(name, [f](Window& window, CommandCall&) { return base::answer(f(window)); });
}

// For commands that only have an effect: a result of f would be dropped, and the caller gets null
// once f has returned.
template <class F>
PluginCommand action(std::string_view name, F f) {
    return on_window(name, [f](Window& window, CommandCall&) {
        f(window);
        return base::answer_null();
    });
}

const std::vector<PluginCommand>& window_commands() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for the handler and the manifest.
    static const std::vector<PluginCommand> commands = {
        {"get_all_windows",
         [](App& app, CommandCall&) {
             // Works on the app as a whole, so it bypasses on_window and does not look at a label
             // argument.
             std::vector<std::string> labels;
             for (Window* window : app.windows())
                 labels.push_back(window->label());
             return base::answer(labels);
         }},
        action("show", [](Window& w) { w.show(); }),
        action("hide", [](Window& w) { w.hide(); }),
        action("set_focus", [](Window& w) { w.set_focus(); }),
        action("start_dragging", [](Window& w) { w.start_dragging(); }),
        on_window("set_position",
                  [](Window& window, CommandCall& call) -> base::CommandResult {
                      auto x = base::json::read_command_arg<int>(call.args, call.name, "x");
                      if (!x)
                          return base::refuse(x.error());
                      // Both coordinates are read before the window is touched, so a good x with a
                      // bad y is refused without moving anything.
                      auto y = base::json::read_command_arg<int>(call.args, call.name, "y");
                      if (!y)
                          return base::refuse(y.error());
                      window.set_position({*x, *y});
                      return base::answer_null();
                  }),
        query("outer_position",
              [](Window& w) { return PositionAnswer{w.outer_position().x, w.outer_position().y}; }),
        query("inner_position",
              [](Window& w) { return PositionAnswer{w.inner_position().x, w.inner_position().y}; }),
        query("outer_size",
              [](Window& w) { return SizeAnswer{w.outer_size().width, w.outer_size().height}; }),
        query("inner_size",
              [](Window& w) { return SizeAnswer{w.inner_size().width, w.inner_size().height}; }),
        query("scale_factor", [](Window& w) { return w.scale_factor(); }),
        query("is_focused", [](Window& w) { return w.is_focused(); }),
        query("is_visible", [](Window& w) { return w.is_visible(); }),
        query("is_minimized", [](Window& w) { return w.is_minimized(); }),
        query("is_maximized", [](Window& w) { return w.is_maximized(); }),
        query("is_decorated", [](Window& w) { return w.is_decorated(); }),
        query("is_resizable", [](Window& w) { return w.is_resizable(); }),
        query("is_always_on_top", [](Window& w) { return w.is_always_on_top(); }),
        query("title", [](Window& w) { return w.title(); }),
    };
    return commands;
}

class WindowPlugin final : public Plugin {
  public:
    std::string_view name() const override { return "window"; }
    bool handle(App& app, CommandCall& call) override {
        return run_plugin_command(window_commands(), app, call);
    }
    // Takes the table that handle runs, so a new entry there needs no second list here.
    std::optional<PermissionManifest> permissions() const override {
        return manifest_of("window", window_commands());
    }
};

} // namespace

std::unique_ptr<Plugin> make_window_plugin() {
    return std::make_unique<WindowPlugin>();
}

} // namespace desktop::detail
