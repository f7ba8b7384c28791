// The start-up's reading of a second start's arguments: which are deep
// links, and how the log shows them.

#include "kerbwise/startup.hpp"

#include <gtest/gtest.h>

namespace {

TEST(DeepLinkArguments, PrefixIsExactAndQueriesAreNotShown) {
    EXPECT_TRUE(kerbwise::is_deep_link("norvella://auth/callback?cdToken=secret"));
    for (std::string_view not_a_link :
         {"NORVELLA://auth", " norvella://auth", "norvella:/auth", "/usr/bin/kerbwise"})
        EXPECT_FALSE(kerbwise::is_deep_link(not_a_link)) << not_a_link;
    EXPECT_EQ(kerbwise::describe_arguments(
                  {"/opt/k", "norvella://auth/callback?cdToken=secret", "plain?x", "a\"b"}),
              R"(["/opt/k", "norvella://auth/callback", "plain?x", "a\"b"])");
    EXPECT_EQ(kerbwise::describe_arguments({}), "[]");
}

} // namespace
