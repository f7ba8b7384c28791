#pragma once
// Test support: what an access list answers each window for each command
// key, checked against a table of cases (a refusal with its display text).

#include "desktop/permissions.hpp"

#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <string_view>

namespace desktop::testing {

struct AclCase {
    std::string_view window;
    std::string_view key;
    bool allowed;
};

inline void expect_acl_answers(const Acl& acl, std::initializer_list<AclCase> cases) {
    for (const AclCase& c : cases) {
        auto checked = acl.check(c.window, c.key);
        EXPECT_EQ(checked.has_value(), c.allowed) << c.window << " " << c.key;
        if (!c.allowed) {
            EXPECT_EQ(checked.error(), "Command " + std::string(c.key) + " not allowed by ACL");
        }
    }
}

} // namespace desktop::testing
