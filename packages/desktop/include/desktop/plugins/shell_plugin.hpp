#pragma once
// Plugin "shell": "open" shows an address in the user's default program
// when the settings enable it ({"open": true}); only web, mail and
// telephone addresses are opened.

#include "desktop/plugin.hpp"

namespace desktop {

class ShellPlugin final : public Plugin {
  public:
    std::string_view name() const override { return "shell"; }
    std::expected<void, std::string> setup(App& app) override;
    bool handle(App& app, CommandCall& call) override;
    std::optional<PermissionManifest> permissions() const override;

  private:
    bool m_open_enabled = false;
};

} // namespace desktop
