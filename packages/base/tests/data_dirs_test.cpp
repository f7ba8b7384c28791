/*
 * Checks that the roaming and local data directories resolve alike: an absolute XDG_DATA_HOME
 * wins, an unset, empty or relative one falls back to .local/share under HOME, and without a
 * usable HOME there is no directory.
 */
#include "base/data_dirs.hpp"
#include "test_support/scoped_env.hpp"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

using test_support::ScopedEnv;

TEST(DataDirs, XdgDataHomeThenHome) {
    struct Case {
        const char* xdg;
        const char* home;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"/tmp/xdg", "/home/u", "/tmp/xdg"},     {nullptr, "/home/u", "/home/u/.local/share"},
        {"", "/home/u", "/home/u/.local/share"}, {"relative/dir", "/home/u", "/home/u/.local/share"},
        {nullptr, nullptr, std::nullopt},        {"", "", std::nullopt},
    };
    for (const auto& c : cases) {
        // Both variables are set before either lookup, so the machine's own environment does not
        // decide the result.
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        auto roaming = base::data_dirs::roaming_data_dir();
        auto local = base::data_dirs::local_data_dir();
        EXPECT_EQ(roaming ? std::optional(roaming->string()) : std::nullopt, c.expected);
        EXPECT_EQ(local ? std::optional(local->string()) : std::nullopt, c.expected);
    }
}

} // namespace
