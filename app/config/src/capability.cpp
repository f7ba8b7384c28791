/*
 * Builds the one capability that decides which plugin commands the pages of both windows may call.
 * The tables hold bare command names, and grant() turns each into a permission identifier with the
 * plugin's name in front. Those identifiers are resolved against the plugins' manifests, so the
 * names here have to match the commands declared there. Apart from the activity store, which is
 * granted through its default set, a command missing from its list stays refused.
 */
#include "kerbwise/config/app_config.hpp"

#include <array>

namespace kerbwise::config {

namespace {

// Granted window commands: those the pages use (the top bar moves its window)
// and the cheap read-only queries.
constexpr std::array<std::string_view, 19> window_commands{"get_all_windows",
                                                           "show",
                                                           "hide",
                                                           "set_focus",
                                                           "set_position",
                                                           "outer_position",
                                                           "is_focused",
                                                           "start_dragging",
                                                           "inner_position",
                                                           "inner_size",
                                                           "outer_size",
                                                           "scale_factor",
                                                           "is_visible",
                                                           "is_minimized",
                                                           "is_maximized",
                                                           "is_decorated",
                                                           "is_resizable",
                                                           "is_always_on_top",
                                                           "title"};

constexpr std::array<std::string_view, 4> updater_commands{"check", "download", "install",
                                                           "download_and_install"};
constexpr std::array<std::string_view, 4> event_commands{"emit", "emit_to", "listen", "unlisten"};
constexpr std::array<std::string_view, 4> shortcut_commands{"is_registered", "register", "unregister",
                                                            "unregister_all"};
constexpr std::array<std::string_view, 5> http_commands{"fetch", "fetch_send", "fetch_read_body",
                                                        "fetch_cancel", "fetch_cancel_body"};
constexpr std::array<std::string_view, 11> store_commands{
    "get", "set", "has", "delete", "clear", "keys", "values", "entries", "length", "save", "reload"};

// Appends to what the capability already holds, without looking for duplicates. For plugin
// "updater" and command "check" it adds "updater:allow-check".
void grant(desktop::Capability& capability, std::string_view plugin,
           std::span<const std::string_view> commands) {
    for (std::string_view command : commands)
        capability.permissions.push_back(std::string(plugin) + ":allow-" + desktop::permission_name(command));
}

} // namespace

desktop::Capability window_capability() {
    desktop::Capability capability{"main-capability", {"main", "popup"}, {}};
    // The default set contains every allow of the plugin, so a command added to its command table
    // becomes callable from both windows without a change here.
    capability.permissions.push_back("activity-store:default");
    grant(capability, "updater", updater_commands);
    grant(capability, "window", window_commands);
    grant(capability, "event", event_commands);
    grant(capability, "global-shortcut", shortcut_commands);
    grant(capability, "http", http_commands);
    // The temporary array lives until the call returns, and grant() builds its own strings from
    // the names, so no view outlives it.
    grant(capability, "deep-link", std::array<std::string_view, 1>{"get_current"});
    grant(capability, "shell", std::array<std::string_view, 1>{"open"});
    grant(capability, "store", store_commands);
    // Uses the list that the plugin's manifest is made from, so grants and manifest cannot drift
    // apart.
    grant(capability, "sim-bridge", sim_bridge_commands());
    return capability;
}

} // namespace kerbwise::config
