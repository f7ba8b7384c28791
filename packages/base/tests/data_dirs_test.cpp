#include "base/data_dirs.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct EnvGuard {
    std::string name;
    std::optional<std::string> old;
    EnvGuard(std::string n, const char* value) : name(std::move(n)) {
        if (const char* v = std::getenv(name.c_str()))
            old = v;
        if (value)
            setenv(name.c_str(), value, 1);
        else
            unsetenv(name.c_str());
    }
    ~EnvGuard() {
        if (old)
            setenv(name.c_str(), old->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

TEST(DataDirs, XdgDataHomeThenHome) {
    struct Case {
        const char* xdg;
        const char* home;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"/tmp/xdg", "/home/u", "/tmp/xdg"},
        {nullptr, "/home/u", "/home/u/.local/share"},
        {"", "/home/u", "/home/u/.local/share"},
        {"relative/dir", "/home/u", "/home/u/.local/share"},
        {nullptr, nullptr, std::nullopt},
        {"", "", std::nullopt},
    };
    for (const auto& c : cases) {
        EnvGuard xdg("XDG_DATA_HOME", c.xdg);
        EnvGuard home("HOME", c.home);
        auto roaming = base::data_dirs::roaming_data_dir();
        auto local = base::data_dirs::local_data_dir();
        EXPECT_EQ(roaming ? std::optional(roaming->string()) : std::nullopt, c.expected);
        EXPECT_EQ(local ? std::optional(local->string()) : std::nullopt, c.expected);
    }
}

} // namespace
