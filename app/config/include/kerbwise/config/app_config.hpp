#pragma once
// The application's fixed configuration: identity and version, the two
// windows, the plugin settings, what the pages may call, and the built-in
// page files. Nothing here changes at run time.

#include "desktop/app_context.hpp"

#include <span>
#include <string_view>

namespace kerbwise::config {

inline constexpr std::string_view product_name = "Kerbwise";
inline constexpr std::string_view identifier = "com.norvella.app";
inline constexpr std::string_view version = "0.3.26";
inline constexpr std::string_view deep_link_scheme = "norvella";

// Settings of the build (CMake cache variables of the same names). The three
// base addresses yield to the environment variables KERBWISE_API_BASE,
// KERBWISE_SITE_BASE and KERBWISE_UPDATE_BASE when those are set.
std::string_view server_base_url();   // KERBWISE_SERVER_BASE_URL: the maker's server, https, no path
std::string_view site_base_url();     // KERBWISE_SITE_BASE_URL: the maker's web site (browser sign-in)
std::string_view update_base_url();   // KERBWISE_UPDATE_BASE_URL
std::string_view update_public_key(); // KERBWISE_UPDATE_PUBLIC_KEY: minisign public key
std::string_view
elevenlabs_voice_id(); // KERBWISE_ELEVENLABS_VOICE_ID: the default voice of that speech service
// KERBWISE_DEVELOPMENT_BUILD (on unless the build type is Release or
// MinSizeRel): the daemon is also looked for in the build tree, the working
// folder and relative folders of PATH.
bool development_build();
// The policy every served page carries, from app/config/content-security-policy.txt.
std::string_view content_security_policy();

// What the pages learn at document start (window.__KERBWISE_SETTINGS__): the
// same base addresses the native side uses, so that both reach one server.
nlohmann::json page_settings();

desktop::PackageInfo package_info();
desktop::AppConfig app_config();
desktop::WindowIcon default_window_icon();

// The capability of the windows "main" and "popup".
desktop::Capability window_capability();

// The activity-store plugin's commands (those of its command table) and
// its permission manifest ("allow-"/"deny-" per command, "default" = every
// allow).
std::span<const std::string_view> activity_store_commands();
desktop::PermissionManifest activity_store_permissions();

// The live simulator data plugin's commands and their permissions.
std::span<const std::string_view> sim_bridge_commands();
desktop::PermissionManifest sim_bridge_permissions();

desktop::AppContext generate_app_context(desktop::PageAssetTable assets);

} // namespace kerbwise::config
