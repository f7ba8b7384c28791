/*
 * Recognises links with the application's own URL schemes on the command line and passes them to
 * the pages. setup() reads the schemes and checks the first command line, and second_start() does
 * the same check for a later one. Both store the link in m_current, which get_current answers
 * from; only a later start also emits an event. Registering the schemes with the system is a
 * separate job that the caller runs.
 */
#include "desktop/plugins/deep_link_plugin.hpp"

#include "base/json/write.hpp"
#include "base/text.hpp"
#include "desktop/app.hpp"
#include "desktop/deep_link_registration.hpp"

#include <algorithm>
#include <array>
#include <curl/curl.h>
#include <fmt/format.h>
#include <memory>

namespace desktop {

namespace {
constexpr std::array<std::string_view, 1> deep_link_commands{"get_current"};
}

std::optional<std::string> url_scheme(std::string_view text) {
    // The text goes to curl as a C string, which would end at the first NUL and so judge only part
    // of it.
    if (text.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
    // The flag lets through schemes that curl cannot transfer itself, as an application's own
    // scheme is.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), CURLU_NON_SUPPORT_SCHEME) !=
                    CURLUE_OK)
        return std::nullopt;
    char* scheme = nullptr;
    if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || !scheme)
        return std::nullopt;
    // The lowered copy must be made before curl_free() releases the text it is read from.
    std::string lower = base::text::ascii_lower(scheme);
    curl_free(scheme);
    return lower;
}

std::expected<void, std::string> DeepLinkPlugin::setup(App& app) {
    const nlohmann::json& settings = app.context().config.plugins;
    if (auto found = settings.find("deep-link"); found != settings.end()) {
        const nlohmann::json& schemes = (*found)["desktop"]["schemes"];
        if (!schemes.is_array())
            return std::unexpected(std::string("\"desktop\".\"schemes\" must be a list of schemes"));
        for (const auto& scheme : schemes) {
            if (!scheme.is_string() || !url_scheme(scheme.get<std::string>() + "://x"))
                return std::unexpected(fmt::format("invalid URL scheme {}", scheme.dump()));
            // Stored in lower case because url_scheme() returns lower case and the two are
            // compared exactly.
            m_schemes.push_back(base::text::ascii_lower(scheme.get<std::string>()));
        }
    }
    // This has to follow the loop above, since a link matches only schemes already in m_schemes.
    m_current = configured_link(app.options().argv);
    return {};
}

std::optional<std::string> DeepLinkPlugin::configured_link(const std::vector<std::string>& argv) const {
    // Only the program name followed by a single argument counts; a link among other arguments is
    // ignored.
    if (argv.size() != 2)
        return std::nullopt;
    auto scheme = url_scheme(argv[1]);
    if (!scheme || std::find(m_schemes.begin(), m_schemes.end(), *scheme) == m_schemes.end())
        return std::nullopt;
    return argv[1];
}

bool DeepLinkPlugin::handle(App&, CommandCall& call) {
    if (call.name != "get_current")
        return false;
    if (!m_current)
        call.respond(base::answer_null());
    else
        call.respond(base::answer(std::vector<std::string>{*m_current}));
    return true;
}

std::optional<PermissionManifest> DeepLinkPlugin::permissions() const {
    return PermissionManifest::for_commands("deep-link", deep_link_commands);
}

DeepLinkPlugin::SchemeRegistrationJob DeepLinkPlugin::scheme_registration(App& app) const {
    // The job captures copies, so it reads neither the plugin nor the app when it runs. It stops
    // at the first scheme that fails, and those registered before it stay registered.
    return [schemes = m_schemes, identifier = app.context().config.identifier,
            product_name = app.context().package.product_name]() -> std::expected<void, std::string> {
        if (schemes.empty())
            return {};
        auto executable = current_executable();
        if (!executable)
            return std::unexpected(executable.error());
        SchemeRegistration registration{identifier, product_name, *executable};
        for (const auto& scheme : schemes)
            if (auto registered = register_url_scheme(registration, scheme); !registered)
                return registered;
        return {};
    };
}

void DeepLinkPlugin::second_start(App& app, const std::vector<std::string>& argv) {
    auto link = configured_link(argv);
    if (!link)
        return;
    // Stored before the event goes out, so a page that asks get_current on receiving it gets the
    // new link.
    m_current = *link;
    (void)app.emit(new_url_event, base::json::to_json(std::vector<std::string>{*link}));
}

} // namespace desktop
