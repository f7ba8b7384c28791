#pragma once
// Plugin "deep-link": the URL schemes of its settings ({"desktop":
// {"schemes": [...]}}), their registration with the desktop, the link the
// program was started with ("get_current"), and the event
// "deep-link://new-url" when a second start passes exactly one link.

#include "desktop/plugin.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace desktop {

inline constexpr std::string_view new_url_event = "deep-link://new-url";

class DeepLinkPlugin final : public Plugin {
  public:
    std::string_view name() const override { return "deep-link"; }
    std::expected<void, std::string> setup(App& app) override;
    bool handle(App& app, CommandCall& call) override;
    std::optional<PermissionManifest> permissions() const override;

    // Registers every configured scheme for the current user, stopping at
    // the first failure. The registration holds copies of what it needs, so
    // that it may run on any thread, outliving the plugin.
    using SchemeRegistrationJob = std::function<std::expected<void, std::string>()>;
    SchemeRegistrationJob scheme_registration(App& app) const;

    // A second start's arguments: exactly one argument after the program
    // path that is a link of a configured scheme becomes the current link.
    void second_start(App& app, const std::vector<std::string>& argv);

    // No current link from now on (main thread): a link whose moment has
    // passed is not handed to a page that asks later, a reloaded one included.
    void forget_current() { m_current.reset(); }

    const std::vector<std::string>& schemes() const { return m_schemes; }
    const std::optional<std::string>& current() const { return m_current; }

  private:
    std::optional<std::string> configured_link(const std::vector<std::string>& argv) const;

    std::vector<std::string> m_schemes;
    std::optional<std::string> m_current;
};

// The URL's scheme, lower case; nothing when the text is no absolute URL.
std::optional<std::string> url_scheme(std::string_view text);

} // namespace desktop
