// The bridge's tokens: drawn from the system's random source, and none at all
// when that source fails.

// The legacy method hook is the one way to make the library's own random
// source fail inside this process.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "desktop/random_token.hpp"

#include <gtest/gtest.h>
#include <openssl/rand.h>
#include <set>

namespace {

TEST(RandomToken, IsThirtyTwoHexDigitsAndNeverRepeats) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        auto token = desktop::random_hex_token();
        ASSERT_TRUE(token) << token.error();
        EXPECT_EQ(token->size(), 32u);
        EXPECT_EQ(token->find_first_not_of("0123456789abcdef"), std::string::npos) << *token;
        seen.insert(*token);
    }
    EXPECT_EQ(seen.size(), 64u);
}

TEST(RandomToken, AFailingRandomSourceGivesNoToken) {
    const RAND_METHOD* system_source = RAND_get_rand_method();
    ASSERT_NE(system_source, nullptr);
    RAND_METHOD failing = *system_source;
    failing.bytes = [](unsigned char*, int) { return 0; };
    ASSERT_EQ(RAND_set_rand_method(&failing), 1);
    auto token = desktop::random_hex_token();
    RAND_set_rand_method(system_source);
    ASSERT_FALSE(token) << "a token came from a failed source: " << *token;
    EXPECT_TRUE(token.error().starts_with("the system's random source failed")) << token.error();
    EXPECT_TRUE(desktop::random_hex_token());
}

} // namespace
