/*
 * Works out which window may call which plugin command. Manifests offer named permissions and sets
 * of them, and capabilities grant those names to windows. Acl::resolve() flattens both into plain
 * pairs of window and command key, so that a later check is one lookup. A name that cannot be
 * resolved fails the whole resolve, and no partial result is returned.
 */
#include "desktop/permissions.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <map>

namespace desktop {

std::string permission_name(std::string_view command) {
    std::string name(command);
    std::replace(name.begin(), name.end(), '_', '-');
    return name;
}

std::string not_allowed_message(std::string_view key) {
    return fmt::format("Command {} not allowed by ACL", key);
}

// Each command yields two permissions: "emit_to" gives "allow-emit-to" and "deny-emit-to". The
// names use hyphens, while the command lists inside keep the original spelling, which is what the
// keys are built from.
PermissionManifest PermissionManifest::for_commands(std::string plugin,
                                                    std::span<const std::string_view> commands,
                                                    DefaultSet default_set) {
    PermissionManifest manifest{std::move(plugin), {}, {}};
    PermissionSet all_allows{"default", {}};
    for (std::string_view command : commands) {
        std::string name = permission_name(command);
        manifest.permissions.push_back({"allow-" + name, {std::string(command)}, {}});
        manifest.permissions.push_back({"deny-" + name, {}, {std::string(command)}});
        all_allows.permissions.push_back("allow-" + name);
    }
    // Without this set the manifest has no "default", and a grant of it is refused as unknown.
    if (default_set == DefaultSet::AllAllows)
        manifest.sets.push_back(std::move(all_allows));
    return manifest;
}

namespace {

struct Resolved {
    std::set<std::string> allow;
    std::set<std::string> deny;
};

// Adds what `identifier` names within `manifest`; false when it names nothing.
bool collect(const PermissionManifest& manifest, std::string_view identifier, Resolved& out, int depth = 0) {
    for (const auto& permission : manifest.permissions)
        if (permission.identifier == identifier) {
            out.allow.insert(permission.allow.begin(), permission.allow.end());
            out.deny.insert(permission.deny.begin(), permission.deny.end());
            return true;
        }
    // Sets may name other sets, so a set that contains itself would recurse without end; past this
    // depth it counts as unresolved. Permissions are looked up before this test, so they still
    // resolve at the deepest level.
    if (depth > 8)
        return false;
    for (const auto& set : manifest.sets)
        if (set.identifier == identifier) {
            for (const auto& member : set.permissions)
                if (!collect(manifest, member, out, depth + 1))
                    return false;
            return true;
        }
    return false;
}

} // namespace

std::expected<Acl, std::string> Acl::resolve(std::span<const Capability> capabilities,
                                             std::span<const PermissionManifest> manifests) {
    Acl acl;
    for (const auto& capability : capabilities) {
        // Grants are gathered per capability and plugin before any is applied, so a deny wins
        // wherever it stands in the list. It reaches no further than its own capability: another
        // one can still allow the same command to the same window.
        std::map<std::string, Resolved, std::less<>> by_plugin;
        for (const auto& grant : capability.permissions) {
            auto colon = grant.find(':');
            if (colon == std::string::npos)
                return std::unexpected(fmt::format("capability {}: permission {} names no plugin",
                                                   capability.identifier, grant));
            // Only the first colon splits: "event:default" is the identifier "default" in the
            // manifest of the plugin "event".
            std::string_view plugin = std::string_view(grant).substr(0, colon);
            std::string_view identifier = std::string_view(grant).substr(colon + 1);
            auto manifest = std::find_if(manifests.begin(), manifests.end(),
                                         [&](const PermissionManifest& m) { return m.plugin == plugin; });
            if (manifest == manifests.end() ||
                !collect(*manifest, identifier, by_plugin[std::string(plugin)]))
                return std::unexpected(
                    fmt::format("capability {}: unknown permission {}", capability.identifier, grant));
        }
        for (const auto& [plugin, resolved] : by_plugin)
            for (const auto& command : resolved.allow) {
                if (resolved.deny.contains(command))
                    continue;
                // The key has the form "plugin:event|emit_to", and callers of allows() must pass
                // the same spelling. The window label goes in as written, with no pattern expanded
                // here.
                for (const auto& window : capability.windows)
                    acl.m_allowed.insert({window, fmt::format("plugin:{}|{}", plugin, command)});
            }
    }
    return acl;
}

// What was never granted is refused; there is no separate list of denials at this point.
bool Acl::allows(std::string_view window_label, std::string_view key) const {
    return m_allowed.contains(Grant{std::string(window_label), std::string(key)});
}

std::expected<void, std::string> Acl::check(std::string_view window_label, std::string_view key) const {
    if (allows(window_label, key))
        return {};
    return std::unexpected(not_allowed_message(key));
}

} // namespace desktop
