// A race's long Live Coaching channel in the real program: a thousand stored
// callouts open with only the bubbles in view drawn, at the newest callout.

#include "support/page_state.hpp"
#include "support/real_app_test.hpp"
#include "test_support/eventually.hpp"

#include <gtest/gtest.h>
#include <string>

namespace {

using test_support::eventually;

// Sets the number of stored messages, the badge text awaited and the id of the newest bubble
// (c999) together. It has to stay far above the limit of 60 drawn bubbles, or that check would
// pass even with the whole list drawn.
constexpr int callouts = 1000;

nlohmann::json race_conversation() {
    using namespace kerbwise::testing;
    const long long start = 1'765'000'000'000;
    auto messages = nlohmann::json::array();
    for (int n = 0; n < callouts; ++n) {
        // Ids run from c0 to c999 while the laps in the text run from 1 to 1000. Each callout is
        // 20 s after the one before, so the highest id is also the newest, 19,980 s after the
        // first.
        auto message = stored_message("c" + std::to_string(n), "assistant",
                                      "Lap " + std::to_string(n + 1) +
                                          ": brake a little later into Les Combes and carry the speed.",
                                      start + n * 20'000LL);
        message["channel"] = "live_coaching";
        message["coachingEventType"] = "braking_point";
        messages.push_back(message);
    }
    return conversations_state(stored_conversation("race", "Spa race", messages));
}

class LongChannel : public kerbwise::testing::RealAppTest {
  protected:
    static void SetUpTestSuite() {
        using namespace kerbwise::testing;
        start_app({.local_storage = {
                       {stored_sign_in_key, stored_sign_in("seeded-token", {{"email", "d@example.com"}})},
                       {conversations_key, persisted_store(race_conversation(), 0)},
                   }});
    }

    // A failed script yields a string instead of a value, so comparisons with it are simply false
    // and polling goes on; get<int>() on it would throw.
    static nlohmann::json page_value(const std::string& expression) {
        return app().in("main").run("done(" + expression + ")").value_or(nlohmann::json("webdriver failed"));
    }
};

TEST_F(LongChannel, OpensAtTheNewestCalloutWithOnlyTheBubblesInViewDrawn) {
    // The badge showing 1000 proves the stored conversation is loaded and the button exists, which
    // the unguarded click below relies on.
    ASSERT_TRUE(eventually([] {
        return page_value(
                   "[...document.querySelectorAll('[data-chat-panel] button')].find(b => "
                   "b.textContent.includes('Live Coaching'))?.querySelector('[data-count]')?.textContent") ==
               std::to_string(callouts);
    })) << page_value("document.body.innerText");
    page_value("[...document.querySelectorAll('[data-chat-panel] button')].find(b => "
               "b.textContent.includes('Live Coaching')).click()");
    // The newest callout is drawn and in view; a thousand bubbles are not.
    const std::string newest =
        "document.querySelector('[data-message=c" + std::to_string(callouts - 1) + "]')";
    // Both edges of the bubble must lie within the list, with 1 px allowed for fractional layout.
    // A missing bubble or list answers false, so the wait continues.
    EXPECT_TRUE(eventually([&] {
        return page_value(
                   "(() => { const bubble = " + newest +
                   "; const list = document.querySelector('[data-chat-area=live_coaching] .overflow-y-auto');"
                   " if (!bubble || !list) return false; const b = bubble.getBoundingClientRect(), l = "
                   "list.getBoundingClientRect(); return b.bottom <= l.bottom + 1 && b.top >= l.top - 1; "
                   "})()") == true;
    })) << page_value("document.querySelectorAll('[data-message]').length");
    // Counted only after the wait for the newest bubble, since a list not yet drawn would also be
    // under the limit.
    EXPECT_LT(page_value("document.querySelectorAll('[data-message]').length").get<int>(), 60);
    auto saved = app().save_screenshot("main", "long-live-channel");
    ASSERT_TRUE(saved) << saved.error();
}

} // namespace
