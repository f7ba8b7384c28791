#pragma once
// What pages may call. A plugin's manifest names its permissions: "allow-x"
// and "deny-x" for each command x (underscores written as dashes), and sets
// of them such as "default". A capability grants permissions, written
// "plugin:permission", to windows named by label. Application commands (no
// "plugin:" prefix) are never checked.

#include <expected>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

struct Permission {
    std::string identifier;
    std::vector<std::string> allow; // command names
    std::vector<std::string> deny;
};

struct PermissionSet {
    std::string identifier;
    std::vector<std::string> permissions; // identifiers within the same manifest
};

struct PermissionManifest {
    std::string plugin;
    std::vector<Permission> permissions;
    std::vector<PermissionSet> sets;

    // "allow-"/"deny-" for each command; with a default set, "default" holds every allow.
    enum class DefaultSet { None, AllAllows };
    static PermissionManifest for_commands(std::string plugin, std::span<const std::string_view> commands,
                                           DefaultSet default_set = DefaultSet::None);
};

// "activity_start_session" -> "activity-start-session".
std::string permission_name(std::string_view command);

struct Capability {
    std::string identifier;
    std::vector<std::string> windows;     // labels, matched exactly
    std::vector<std::string> permissions; // "plugin:permission"
};

// The resolved form of the capabilities: which command keys each window may call.
class Acl {
  public:
    // Fails on a permission that no manifest defines, so a mistyped grant
    // stops the build instead of silently refusing a command.
    static std::expected<Acl, std::string> resolve(std::span<const Capability> capabilities,
                                                   std::span<const PermissionManifest> manifests);

    // `key` is "plugin:<plugin>|<command>". Refusal: "Command <key> not allowed by ACL".
    std::expected<void, std::string> check(std::string_view window_label, std::string_view key) const;

    bool allows(std::string_view window_label, std::string_view key) const;

  private:
    struct Grant {
        std::string window;
        std::string key;
        auto operator<=>(const Grant&) const = default;
    };
    std::set<Grant, std::less<>> m_allowed;
};

std::string not_allowed_message(std::string_view key);

} // namespace desktop
