#pragma once
// Plugin "global-shortcut": system-wide keyboard shortcuts (X11 key grabs on
// the root window). Each press and release of a registered shortcut reaches
// the pages as the event "global-shortcut://triggered" with the payload
// {"shortcut": <as registered>, "state": "Pressed" | "Released"}; holding the
// key sends one "Pressed". Wayland has no such facility: there every
// registration fails with a clear error.

#include "desktop/accelerator.hpp"
#include "desktop/plugin.hpp"

#include <map>
#include <string>

namespace desktop {

inline constexpr std::string_view shortcut_event = "global-shortcut://triggered";

class GlobalShortcutPlugin final : public Plugin {
  public:
    ~GlobalShortcutPlugin() override;
    std::string_view name() const override { return "global-shortcut"; }
    bool handle(App& app, CommandCall& call) override;
    std::optional<PermissionManifest> permissions() const override;
    void shutdown(App& app) override;

    std::expected<void, std::string> register_shortcut(App& app, const std::string& text);
    std::expected<void, std::string> unregister_shortcut(const std::string& text);
    void unregister_all();
    bool is_registered(const std::string& text) const;

    // A key event of the X server; true when it belongs to a registered shortcut.
    bool key_event(unsigned keycode, unsigned x_state, bool pressed);

    struct Grab {
        std::string text;
        Accelerator accelerator;
        unsigned keycode = 0;
        bool pressed = false;
    };

  private:
    void install_filter(App& app);

    App* m_app = nullptr;
    bool m_filter_installed = false;
    std::map<std::string, Grab> m_grabs; // by text as registered
};

} // namespace desktop
