/*
 * Assembles the application's configuration from build settings, environment overrides and
 * literals. The address getters feed both the page settings and the plugin settings, so an
 * override of the server's address reaches the pages and the HTTP scope together. app_config()
 * collects the windows and plugin settings, and generate_app_context() joins them with the package
 * data, icon, manifests and capability. The addresses are not cached: each call reads the
 * environment again, so an override must be in place before the configuration is built.
 */
#include "kerbwise/config/app_config.hpp"

#include "build_settings.hpp"

#include <cstdlib>
#include <fmt/format.h>

namespace kerbwise::config {

namespace {

// Scheme, host and port of a base address: what the HTTP plugin's scope
// admits of the maker's server. A loopback stand-in for it (plain http on
// its own port) is then reachable exactly as the real server is.
std::string origin_of(std::string_view base_url) {
    auto scheme_end = base_url.find("://");
    std::size_t authority = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
    return std::string(base_url.substr(0, base_url.find('/', authority)));
}

// A base address from the environment when set there (tests and development
// point the services at loopback), else the build's; without a trailing "/".
std::string_view base_address(const char* variable, std::string_view built_in) {
    // The view returned can point into the environment's own storage, so it must be copied before
    // that variable is changed.
    const char* value = std::getenv(variable);
    // A variable set to the empty string counts as unset.
    std::string_view address = value && *value ? std::string_view(value) : built_in;
    // Paths are appended with their own leading "/", so a slash kept here would be doubled in the
    // joined address.
    while (address.ends_with('/'))
        address.remove_suffix(1);
    return address;
}

} // namespace

std::string_view server_base_url() {
    return base_address("KERBWISE_API_BASE", build::server_base_url);
}
std::string_view site_base_url() {
    return base_address("KERBWISE_SITE_BASE", build::site_base_url);
}
std::string_view update_base_url() {
    return base_address("KERBWISE_UPDATE_BASE", build::update_base_url);
}
std::string_view update_public_key() {
    return build::update_public_key;
}
std::string_view elevenlabs_voice_id() {
    return build::elevenlabs_voice_id;
}
std::string_view content_security_policy() {
    return build::content_security_policy;
}
bool development_build() {
    return build::development_build;
}

nlohmann::json page_settings() {
    return {{"serverBaseUrl", std::string(server_base_url())}, {"siteBaseUrl", std::string(site_base_url())}};
}

desktop::PackageInfo package_info() {
    // The parse result is dereferenced unchecked, so the version constant must remain a valid
    // semantic version.
    return {std::string(product_name), *desktop::SemanticVersion::parse(version), "kerbwise",
            "AI Racing Engineer - Voice-powered assistant for sim racing", "Kerbwise"};
}

desktop::AppConfig app_config() {
    desktop::AppConfig config;
    config.identifier = std::string(identifier);

    desktop::WindowConfig main;
    // window_capability() grants by label, so a window renamed here but not there would lose its
    // commands.
    main.label = "main";
    main.url = "index.html";
    main.title = "Kerbwise - AI Racing Engineer";
    main.width = 1024;
    main.height = 768;
    main.center = true;
    main.min_width = 800;
    main.min_height = 600;
    main.resizable = true;
    main.visible = true;
    main.focus = true;
    main.decorations = true;

    desktop::WindowConfig popup;
    popup.label = "popup";
    popup.url = "/popup.html";
    popup.title = "";
    popup.width = 400;
    popup.height = 300;
    popup.x = 50;
    popup.y = 50;
    popup.min_width = 200;
    popup.min_height = 100;
    popup.max_width = 600;
    popup.max_height = 500;
    popup.resizable = false;
    // Starts hidden; the granted window command "show" lets a page bring it up.
    popup.visible = false;
    popup.focus = false;
    popup.decorations = false;
    popup.transparent = true;
    popup.always_on_top = true;
    popup.skip_taskbar = true;

    config.windows = {main, popup};
    if (!build::dev_server_url.empty())
        config.dev_url = std::string(build::dev_server_url);
    config.content_security_policy = std::string(content_security_policy());
    config.page_settings = page_settings();
    // Only the server's origin and the two localhost ports enter the HTTP scope; the site and
    // update addresses do not.
    config.plugins = {
        {"deep-link", {{"desktop", {{"schemes", {std::string(deep_link_scheme)}}}}}},
        {"shell", {{"open", true}}},
        {"updater",
         {{"endpoints", {fmt::format("{}/api/update/latest", update_base_url())}},
          {"pubkey", std::string(update_public_key())}}},
        {"http",
         {{"scope",
           {fmt::format("{}/**", origin_of(server_base_url())), "http://localhost:3000/**",
            "http://localhost:3001/**"}}}},
    };
    return config;
}

desktop::AppContext generate_app_context(desktop::PageAssetTable assets) {
    desktop::AppContext context;
    context.config = app_config();
    context.package = package_info();
    context.icon = default_window_icon();
    context.assets = assets;
    // These define the activity-store and sim-bridge permissions that the capability below refers
    // to by name.
    context.manifests = {activity_store_permissions(), sim_bridge_permissions()};
    context.capabilities = {window_capability()};
    return context;
}

} // namespace kerbwise::config
