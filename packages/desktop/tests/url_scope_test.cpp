// The HTTP scope is matched on parsed addresses.

#include "desktop/url_scope.hpp"

#include <gtest/gtest.h>

namespace {

TEST(UrlScope, MatchesSchemeHostPortAndPath) {
    auto scope = desktop::UrlScope::from_patterns(
        {"https://api.maker.example/**", "http://localhost:3000/**", "http://localhost:3001/**"});
    // The rows dereference the scope, so a refused pattern has to end the test here.
    ASSERT_TRUE(scope) << scope.error();
    struct Row {
        std::string_view url;
        bool allowed;
    };
    for (const Row& row : std::initializer_list<Row>{
             {"https://api.maker.example/api/kw/characters", true},
             {"https://api.maker.example/", true},
             {"https://API.Maker.Example/any/path?x=1", true},
             {"https://api.maker.example:443/x", true},
             {"https://api.maker.example:8443/x", false},
             {"http://api.maker.example/x", false},
             {"https://api.maker.example.evil/", false},
             {"https://api.maker.example@evil/", false},
             {"https://evil/?https://api.maker.example/", false},
             {"http://localhost:3000/x", true},
             {"http://localhost:3001/", true},
             {"http://localhost:3002/x", false},
             {"http://localhost/x", false},
             {"file:///etc/passwd", false},
             {"not a url", false},
         }) {
        EXPECT_EQ(scope->allows(row.url), row.allowed) << row.url;
    }
    // check() gives the refusal as an error that repeats the address as it was passed.
    EXPECT_EQ(scope->check("http://localhost:3002/x").error(),
              "url not allowed on the configured scope: http://localhost:3002/x");
}

TEST(UrlScope, PathPatternsWithoutRemainderMatchExactly) {
    auto scope = desktop::UrlScope::from_patterns({"https://a.example/only"});
    ASSERT_TRUE(scope);
    EXPECT_TRUE(scope->allows("https://a.example/only"));
    EXPECT_FALSE(scope->allows("https://a.example/only/more"));
    // The path is refused whether or not its dot segments are resolved: "/other" is not "/only"
    // either.
    EXPECT_FALSE(scope->allows("https://a.example/x/../other"));
}

TEST(UrlScope, RefusesInvalidPatterns) {
    EXPECT_FALSE(desktop::UrlScope::from_patterns({"ftp://a.example/**"}));
    // A wildcard is refused in the host, though "**" is accepted as the end of a path.
    EXPECT_FALSE(desktop::UrlScope::from_patterns({"https://*.example/**"}));
}

} // namespace
