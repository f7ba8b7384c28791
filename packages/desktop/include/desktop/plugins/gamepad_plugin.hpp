#pragma once
// Plugin "gamepad": the buttons of every connected game controller and
// wheel, read natively through libmanette, so that a wheel button reaches
// the pages while the simulator has the focus (the web view hands its
// gamepad list only to the page of the active window). Each press and
// release is the event "gamepad-button" to every page (see
// gamepad_buttons.hpp for the numbering). The plugin has no commands.

#include "desktop/gamepad_buttons.hpp"
#include "desktop/plugin.hpp"

#include <memory>

namespace desktop {

class GamepadPlugin final : public Plugin {
  public:
    GamepadPlugin();
    ~GamepadPlugin() override;
    std::string_view name() const override { return "gamepad"; }
    bool has_command(std::string_view) const override { return false; }
    void windows_created(App& app) override;
    void shutdown(App& app) override;

    struct Monitor;

  private:
    std::unique_ptr<Monitor> m_monitor;
};

} // namespace desktop
