// What the two windows may call, checked against the plugins' own manifests.

#include "desktop/plugins/deep_link_plugin.hpp"
#include "desktop/plugins/global_shortcut_plugin.hpp"
#include "desktop/plugins/http_plugin.hpp"
#include "desktop/plugins/shell_plugin.hpp"
#include "desktop/plugins/store_plugin.hpp"
#include "desktop/plugins/updater_plugin.hpp"
#include "desktop/url_scope.hpp"
#include "kerbwise/config/app_config.hpp"
#include "support/acl_answers.hpp"
#include "test_support/scoped_env.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>

namespace {

using namespace kerbwise::config;

// The framework's window and event plugins register themselves; their
// manifests are those of their command lists.
std::vector<desktop::PermissionManifest> all_manifests() {
    // The context carries the manifests of activity-store and sim-bridge only. The others are
    // added below, so that every permission named by window_capability() has a definition to
    // resolve against.
    auto context = generate_app_context({});
    std::vector<desktop::PermissionManifest> manifests = context.manifests;
    desktop::DeepLinkPlugin deep_link;
    desktop::GlobalShortcutPlugin shortcut;
    desktop::HttpPlugin http;
    desktop::ShellPlugin shell;
    desktop::StorePlugin store;
    desktop::UpdaterPlugin updater;
    // The list holds base pointers to the local plugin objects, which outlive the loop. The result
    // of permissions() is dereferenced unchecked, so a plugin added here must supply a manifest.
    for (desktop::Plugin* plugin :
         std::initializer_list<desktop::Plugin*>{&deep_link, &shortcut, &http, &shell, &store, &updater})
        manifests.push_back(*plugin->permissions());
    // This list is written out by hand, apart from the one in capability.cpp, so a window command
    // newly granted there has to be added here too.
    manifests.push_back(desktop::PermissionManifest::for_commands(
        "window",
        std::array<std::string_view, 19>{
            "get_all_windows", "show", "hide", "set_focus", "set_position", "outer_position", "is_focused",
            "start_dragging", "inner_position", "inner_size", "outer_size", "scale_factor", "is_visible",
            "is_minimized", "is_maximized", "is_decorated", "is_resizable", "is_always_on_top", "title"}));
    manifests.push_back(desktop::PermissionManifest::for_commands(
        "event", std::array<std::string_view, 4>{"listen", "unlisten", "emit", "emit_to"}));
    return manifests;
}

// Resolves the real capability against the manifests and checks rows of window label, command and
// expected answer. The refusals cover two cases: a label the capability does not list ("other"),
// and a command that is not granted although the window is listed, such as set_size or close.
TEST(Capability, GrantsWhatThePagesCallAndNothingElse) {
    std::vector<desktop::Capability> capabilities{window_capability()};
    auto acl = desktop::Acl::resolve(capabilities, all_manifests());
    // Stops the test with the resolver's message before acl is dereferenced below.
    ASSERT_TRUE(acl) << acl.error();
    // The activity-store rows for "main" depend on the default set being expanded, since the
    // capability names no single allow of that plugin.
    desktop::testing::expect_acl_answers(
        *acl, {
                  {"popup", "plugin:window|show", true},
                  {"popup", "plugin:event|listen", true},
                  {"popup", "plugin:window|outer_position", true},
                  {"main", "plugin:window|start_dragging", true},
                  {"popup", "plugin:window|start_dragging", true},
                  {"other", "plugin:window|start_dragging", false},
                  {"main", "plugin:window|start_resize_dragging", false},
                  {"main", "plugin:activity-store|activity_flush_active_telemetry", true},
                  {"main", "plugin:activity-store|daemon_stop", true},
                  {"main", "plugin:window|set_size", false},
                  {"main", "plugin:window|close", false},
                  {"other", "plugin:window|show", false},
                  {"other", "plugin:activity-store|activity_upsert", false},
                  {"main", "plugin:updater|download_and_install", true},
                  {"main", "plugin:http|fetch", true},
                  {"main", "plugin:shell|open", true},
                  {"main", "plugin:shell|execute", false},
                  {"main", "plugin:deep-link|get_current", true},
                  {"main", "plugin:global-shortcut|register", true},
                  {"main", "plugin:sim-bridge|get_telemetry", true},
                  {"main", "plugin:store|set", true},
                  {"main", "plugin:tray|new", false},
              });
}

// Every routed command of the plugin has its allow and its deny, in the
// default set its allow, and no permission names a command the plugin does
// not route.
TEST(Capability, ActivityStoreManifestAllowsAndDeniesEveryRoutedCommandAndNoOther) {
    auto manifest = activity_store_permissions();
    auto names = activity_store_commands();
    // Sets make the comparisons below independent of the order in which the manifest lists its
    // permissions.
    const std::set<std::string> routed(names.begin(), names.end());
    std::set<std::string> allowed, denied;
    for (const auto& permission : manifest.permissions) {
        // One command on one side only: a permission that both allowed and denied, or covered two
        // commands, would give a sum of 2 and fail.
        EXPECT_EQ(permission.allow.size() + permission.deny.size(), 1u) << permission.identifier;
        allowed.insert(permission.allow.begin(), permission.allow.end());
        denied.insert(permission.deny.begin(), permission.deny.end());
    }
    // Equality checks both directions, so a routed command without its allow fails, and so does an
    // allow for a command that is not routed.
    EXPECT_EQ(allowed, routed);
    EXPECT_EQ(denied, routed);
    // Returns a pointer into the manifest's own vector, or null for an unknown identifier; the
    // vector must not change while such a pointer is in use.
    auto find = [&](std::string_view id) -> const desktop::Permission* {
        auto found = std::find_if(manifest.permissions.begin(), manifest.permissions.end(),
                                  [&](const desktop::Permission& p) { return p.identifier == id; });
        return found == manifest.permissions.end() ? nullptr : &*found;
    };
    // The identifier is written with hyphens, while the allow list keeps the command's
    // underscores, as the call itself uses them.
    ASSERT_TRUE(find("allow-activity-start-session"));
    EXPECT_EQ(find("allow-activity-start-session")->allow,
              std::vector<std::string>{"activity_start_session"});
    ASSERT_TRUE(find("deny-daemon-spawn"));
    EXPECT_EQ(find("deny-daemon-spawn")->deny, std::vector<std::string>{"daemon_spawn"});
    ASSERT_EQ(manifest.sets.size(), 1u);
    EXPECT_EQ(manifest.sets[0].identifier, "default");
    std::set<std::string> allowed_by_default;
    // Each entry must lead to an existing permission that denies nothing. Their allows together
    // must equal the routed commands, which is what lets window_capability() grant this plugin by
    // its default set alone.
    for (const auto& id : manifest.sets[0].permissions) {
        const desktop::Permission* permission = find(id);
        ASSERT_TRUE(permission) << id;
        EXPECT_TRUE(permission->deny.empty()) << id;
        allowed_by_default.insert(permission->allow.begin(), permission->allow.end());
    }
    EXPECT_EQ(allowed_by_default, routed);
}

// Takes the scope out of the finished configuration and runs it through the framework's own
// matcher, so the patterns are tested as they are written in app_config().
TEST(Capability, HttpScopeOfTheConfiguration) {
    auto config = app_config();
    std::vector<std::string> patterns = config.plugins["http"]["scope"].get<std::vector<std::string>>();
    auto scope = desktop::UrlScope::from_patterns(patterns);
    ASSERT_TRUE(scope) << scope.error();
    std::string maker(server_base_url());
    std::string host = maker.substr(std::string("https://").size());
    EXPECT_TRUE(scope->allows(maker + "/api/kw/characters"));
    EXPECT_TRUE(scope->allows(maker + "/any/path"));
    EXPECT_FALSE(scope->allows("http://" + host + "/api/kw/characters"));
    // The host has to match to its end. In the next case the text before "@" is user information,
    // so the host of that address is "evil".
    EXPECT_FALSE(scope->allows("https://" + host + ".evil/"));
    EXPECT_FALSE(scope->allows("https://" + host + "@evil/"));
    EXPECT_TRUE(scope->allows("http://localhost:3000/x"));
    EXPECT_TRUE(scope->allows("http://localhost:3001/x"));
    // The localhost ports are listed one by one, so 3000 and 3001 do not open a neighbouring port.
    EXPECT_FALSE(scope->allows("http://localhost:3002/x"));
}

// A test or development run points the application at a stand-in for the
// maker's server: the HTTP plugin admits exactly that origin (its scheme and
// port included), and the pages are told the same addresses.
TEST(Capability, HttpScopeAndPageSettingsFollowTheRunTimeBases) {
    // Both variables are set before app_config() runs, because the addresses are read during that
    // call. The trailing slash on the first one exercises the trimming in base_address().
    test_support::ScopedEnv api("KERBWISE_API_BASE", "http://127.0.0.1:4567/");
    test_support::ScopedEnv site("KERBWISE_SITE_BASE", "http://127.0.0.1:4568");
    auto config = app_config();
    auto scope =
        desktop::UrlScope::from_patterns(config.plugins["http"]["scope"].get<std::vector<std::string>>());
    ASSERT_TRUE(scope) << scope.error();
    EXPECT_TRUE(scope->allows("http://127.0.0.1:4567/api/kw/characters"));
    EXPECT_FALSE(scope->allows("https://127.0.0.1:4567/api/kw/characters"));
    // The site's address is passed to the pages but adds no pattern to the scope, so its port is
    // refused.
    EXPECT_FALSE(scope->allows("http://127.0.0.1:4568/api/kw/characters"));
    // An override replaces the built-in server address instead of joining it, so this https host
    // is not admitted.
    EXPECT_FALSE(scope->allows("https://api.norvella.app/api/kw/characters"));
    // Compares the whole object, so an additional key would fail as well as a wrong address or a
    // slash left at the end.
    EXPECT_EQ(config.page_settings, (nlohmann::json{{"serverBaseUrl", "http://127.0.0.1:4567"},
                                                    {"siteBaseUrl", "http://127.0.0.1:4568"}}));
}

// Most expected values are repeated as literals, so a change to the name, identifier, version or
// window settings has to be made here as well.
TEST(AppConfig, IdentityWindowsAndPluginSettings) {
    auto package = package_info();
    EXPECT_EQ(package.product_name, "Kerbwise");
    EXPECT_EQ(package.version, *desktop::SemanticVersion::parse("0.3.26"));
    EXPECT_EQ(package.description, "AI Racing Engineer - Voice-powered assistant for sim racing");
    auto config = app_config();
    EXPECT_EQ(config.identifier, "com.norvella.app");
    ASSERT_EQ(config.windows.size(), 2u);
    const auto& main = config.windows[0];
    const auto& popup = config.windows[1];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.url, "index.html");
    EXPECT_EQ(main.title, "Kerbwise - AI Racing Engineer");
    EXPECT_TRUE(main.visible && main.focus && main.decorations && main.resizable && main.center);
    // The minimum sizes are dereferenced, so this relies on app_config() having set them; the
    // popup's position and maximum sizes below are read the same way.
    EXPECT_EQ(std::tie(main.width, main.height, *main.min_width, *main.min_height),
              std::tuple(1024, 768, 800, 600));
    EXPECT_EQ(popup.label, "popup");
    EXPECT_EQ(popup.url, "/popup.html");
    // The negated "or" holds only when all four flags are false, so a failure does not tell which
    // of them was set.
    EXPECT_FALSE(popup.visible || popup.focus || popup.decorations || popup.resizable);
    EXPECT_TRUE(popup.transparent && popup.always_on_top && popup.skip_taskbar);
    EXPECT_EQ(std::tie(*popup.x, *popup.y, popup.width, popup.height), std::tuple(50, 50, 400, 300));
    EXPECT_EQ(std::tie(*popup.max_width, *popup.max_height), std::tuple(600, 500));
    EXPECT_EQ(config.plugins["deep-link"]["desktop"]["schemes"], nlohmann::json::array({"norvella"}));
    EXPECT_EQ(config.plugins["shell"]["open"], true);
    // Built from the getter instead of a literal, because the address depends on the build and the
    // environment.
    EXPECT_EQ(config.plugins["updater"]["endpoints"][0],
              std::string(update_base_url()) + "/api/update/latest");
    // 32 x 32 pixels of 4 bytes each make 4096.
    EXPECT_EQ(default_window_icon().rgba.size(), 4096u);
}

} // namespace
