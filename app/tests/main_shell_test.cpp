// The main shell as a signed-in driver sees it in the real program: a stored
// conversation whose engineer answered with a table, highlighted code and a
// link renders under the shipped content-security policy, and the link opens
// in the system's browser, never inside the window.

#include "support/page_state.hpp"
#include "support/real_app_test.hpp"
#include "test_support/eventually.hpp"

#include <gtest/gtest.h>

namespace {

using test_support::eventually;

constexpr const char* debrief = "Here is your stint.\n\n"
                                "| Lap | Time | Delta |\n"
                                "|---|---|---|\n"
                                "| 12 | 1:58.412 | -0.210 |\n"
                                "| 13 | 1:58.901 | +0.279 |\n\n"
                                "```json\n{\"fuel\": 42.5, \"laps\": 11}\n```\n\n"
                                "See the [setup notes](https://example.com/setup-notes).";

nlohmann::json seeded_conversation() {
    using namespace kerbwise::testing;
    const long long at = 1'765'000'000'000;
    return conversations_state(
        stored_conversation("conv-debrief", "Stint debrief",
                            nlohmann::json::array({stored_message("m1", "user", "How was my stint?", at),
                                                   stored_message("m2", "assistant", debrief, at + 2000)})));
}

class MainShell : public kerbwise::testing::RealAppTest {
  protected:
    static void SetUpTestSuite() {
        using namespace kerbwise::testing;
        start_app({.local_storage = {
                       {stored_sign_in_key, stored_sign_in("seeded-token", {{"email", "d@example.com"}})},
                       {conversations_key, persisted_store(seeded_conversation(), 0)},
                   }});
    }

    static nlohmann::json page_value(const std::string& expression) {
        return app().in("main").run("done(" + expression + ")").value_or(nlohmann::json("webdriver failed"));
    }
};

TEST_F(MainShell, RendersTheEngineersTableAndHighlightedCode) {
    ASSERT_TRUE(eventually([] { return page_value("document.querySelectorAll('table td').length") == 6; }))
        << page_value("document.body.innerText");
    EXPECT_EQ(page_value("[...document.querySelectorAll('table th')].map(th => th.textContent)"),
              nlohmann::json::array({"Lap", "Time", "Delta"}));
    // The fence names its language, so the highlighter marked its tokens.
    EXPECT_EQ(page_value("document.querySelector('code.language-json')?.classList.contains('hljs') ?? false"),
              true);
    EXPECT_GT(
        page_value("document.querySelectorAll('code.language-json span[class^=hljs-]').length").get<int>(),
        2);
    auto saved = app().save_screenshot("main", "debrief");
    ASSERT_TRUE(saved) << saved.error();
}

TEST_F(MainShell, AMarkdownLinkOpensInTheSystemsBrowser) {
    auto link = real().screen_point_of("main", "a[href='https://example.com/setup-notes']");
    ASSERT_TRUE(link) << page_value("document.body.innerText");
    const auto page = page_value("location.href");
    ASSERT_TRUE(real().input().click(*link));
    EXPECT_TRUE(eventually([&] {
        auto opened = real().home().opened();
        return std::find(opened.begin(), opened.end(), "https://example.com/setup-notes") != opened.end();
    })) << app().log();
    EXPECT_EQ(page_value("location.href"), page);
}

} // namespace
