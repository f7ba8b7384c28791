// Resolving capabilities against manifests, and the checks of one call.

#include "desktop/permissions.hpp"
#include "support/acl_answers.hpp"

#include <array>
#include <gtest/gtest.h>

namespace {

using desktop::Acl;
using desktop::Capability;
using desktop::PermissionManifest;

// The order matters: the first test finds permissions by index, and each command adds its allow
// entry and then its deny entry.
constexpr std::array<std::string_view, 3> store_commands{"activity_upsert", "daemon_spawn",
                                                         "activity_start_session"};

// Just the first manifest asks for a default set, so capabilities here can grant
// "activity-store:default" but must name single permissions for "window".
std::vector<PermissionManifest> manifests() {
    return {PermissionManifest::for_commands("activity-store", store_commands,
                                             PermissionManifest::DefaultSet::AllAllows),
            PermissionManifest::for_commands("window", std::array<std::string_view, 2>{"show", "set_size"})};
}

TEST(Permissions, IdentifiersTurnUnderscoresIntoDashes) {
    auto manifest = manifests()[0];
    // Three commands with two permissions each make six. Command i has its allow at 2i and its
    // deny at 2i + 1, so index 3 is the deny of command 1, daemon_spawn.
    ASSERT_EQ(manifest.permissions.size(), 6u);
    EXPECT_EQ(manifest.permissions[0].identifier, "allow-activity-upsert");
    EXPECT_EQ(manifest.permissions[1].identifier, "deny-activity-upsert");
    EXPECT_EQ(manifest.permissions[3].identifier, "deny-daemon-spawn");
    ASSERT_EQ(manifest.sets.size(), 1u);
    EXPECT_EQ(manifest.sets[0].identifier, "default");
    // One entry for each command: the set takes in the allows and leaves the denies out.
    EXPECT_EQ(manifest.sets[0].permissions.size(), 3u);
}

TEST(Permissions, ChecksWindowAndKey) {
    // One capability covers two windows and mixes a whole set with a single permission, so both
    // forms of grant are resolved together.
    std::vector<Capability> capabilities{
        {"main", {"main", "popup"}, {"activity-store:default", "window:allow-show"}}};
    auto acl = Acl::resolve(capabilities, manifests());
    ASSERT_TRUE(acl) << acl.error();
    // The refusals each miss in one way: set_size exists but was not granted, "other" is in no
    // capability, and a changed case or a trailing space shows that windows and keys are compared
    // exactly.
    desktop::testing::expect_acl_answers(*acl, {
                                                   {"main", "plugin:activity-store|activity_upsert", true},
                                                   {"popup", "plugin:window|show", true},
                                                   {"main", "plugin:window|set_size", false},
                                                   {"other", "plugin:window|show", false},
                                                   {"Main", "plugin:window|show", false},
                                                   {"main", "plugin:activity-store|activity_upsert ", false},
                                                   {"main", "plugin:window|SHOW", false},
                                               });
}

TEST(Permissions, DenyWinsOverAllow) {
    // The default set already allows daemon_spawn, so that command is both allowed and denied. The
    // second check shows that a deny takes away its own command and leaves the rest of the set
    // usable.
    std::vector<Capability> capabilities{
        {"main", {"main"}, {"activity-store:default", "activity-store:deny-daemon-spawn"}}};
    auto acl = Acl::resolve(capabilities, manifests());
    ASSERT_TRUE(acl);
    EXPECT_FALSE(acl->allows("main", "plugin:activity-store|daemon_spawn"));
    EXPECT_TRUE(acl->allows("main", "plugin:activity-store|activity_upsert"));
}

TEST(Permissions, UnknownGrantStopsTheBuild) {
    // An unknown permission of a known plugin, a plugin without a manifest, and a grant with no
    // colon. Each is resolved alone, so that one failure cannot hide another that was let through.
    for (std::string grant : {"activity-store:allow-nothing", "tray:allow-new", "no-plugin-name"}) {
        std::vector<Capability> capabilities{{"main", {"main"}, {grant}}};
        auto acl = Acl::resolve(capabilities, manifests());
        EXPECT_FALSE(acl) << grant;
    }
}

} // namespace
