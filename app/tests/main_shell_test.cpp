// The main shell as a signed-in driver sees it in the real program: a stored
// conversation whose engineer answered with a table, highlighted code and a
// link renders under the shipped content-security policy, and the link opens
// in the system's browser, never inside the window. Nothing on the shell
// blurs its backdrop, and a change on the Live tab repaints nothing outside
// the data panel, so that a change of a few numbers costs little more than
// painting them.

#include "iracing_emulator/emulator_process.hpp"
#include "iracing_emulator/object_prefix.hpp"
#include "support/page_state.hpp"
#include "support/real_app_test.hpp"
#include "support/test_artifacts.hpp"
#include "test_support/eventually.hpp"

#include <gtest/gtest.h>

namespace {

using test_support::eventually;
using namespace std::chrono_literals;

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

// During a race the Live tab's numbers change twice a second, the Live
// Coaching channel's baseline strip every 1.5 s, the level bars beside
// push-to-talk with the voice, and a streamed reply with every word. With a
// backdrop blur anywhere on the shell, each such change makes the compositor
// blur the backdrop again, which on a software renderer costs half a core;
// the shell keeps its look with translucent surfaces over a background that
// is smooth already.
TEST_F(MainShell, NothingOnTheShellBlursItsBackdropWhileTheLiveTabChanges) {
    auto blurred = app().in("main").run(R"(
        const blur = (element) => {
          const style = getComputedStyle(element);
          return style.backdropFilter || style.webkitBackdropFilter || 'none';
        };
        const name = (element) => [element.tagName.toLowerCase(),
          ...[...element.attributes].filter((a) => a.name.startsWith('data-')).map((a) => a.name)].join(' ');
        const look = () => {
          if (!document.querySelector('[data-data-panel]')) document.querySelector('[aria-label="Open panel"]')?.click();
          document.querySelector('[data-tab=live]')?.click();
          [...document.querySelectorAll('[data-chat-panel] button')].find((b) => b.textContent.includes('Live Coaching'))?.click();
          if (!document.querySelector('[data-live-panel]') || !document.querySelector('[data-baseline-strip]'))
            return setTimeout(look, 50);
          done([...document.querySelectorAll('*')].filter((e) => blur(e) !== 'none').map((e) => name(e) + ': ' + blur(e)));
        };
        look();)");
    ASSERT_TRUE(blurred) << blurred.error();
    auto saved = app().save_screenshot("main", "live-tab-and-live-coaching");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*blurred, nlohmann::json::array());
}

// The same shell, with what the program draws anew in the main window read
// from the X server's damage reports.
class ShellRepaint : public kerbwise::testing::RealAppTest {
  protected:
    static void SetUpTestSuite() {
        using namespace kerbwise::testing;
        // No coaching: the engineer's callouts would change the chat beside the panel.
        start_app(
            {.local_storage = {
                 {stored_sign_in_key, stored_sign_in("seeded-token", {{"email", "d@example.com"}})},
                 {"norvella-settings", persisted_store({{"settings", {{"coachingLevel", "off"}}}}, 0)}}});
    }

    static nlohmann::json page_value(const std::string& expression) {
        return app().in("main").run("done(" + expression + ")").value_or(nlohmann::json("webdriver failed"));
    }

    static std::optional<kerbwise::testing::PixelBox> box_of(const std::string& selector) {
        auto box = app().in("main").run(R"(
            const element = document.querySelector(arguments[0]);
            const box = element?.getBoundingClientRect();
            done(box ? [box.left, box.top, box.right, box.bottom].map(Math.round) : null);)",
                                        {selector});
        if (!box || !box->is_array())
            return std::nullopt;
        return kerbwise::testing::PixelBox{(*box)[0], (*box)[1], (*box)[2], (*box)[3]};
    }
};

constexpr std::string_view long_drive = "session track=Spa-Francorchamps cars=12 player=1 name=RACE\n"
                                        "pace lap=92.5 wall=20s\n"
                                        "laps 10\n"
                                        "hold\n";

// The Live tab's numbers change twice a second while the chat beside them
// stays as it is. Were the panel's layout to reach the shell, WebKit would
// lay the chat out again with every change and paint most of the window
// anew; were the pages composited on a software renderer, each change would
// draw the whole window. Either cost a tenth of a core or more for a few
// numbers.
TEST_F(ShellRepaint, AChangeOnTheLiveTabRepaintsOnlyTheDataPanel) {
    auto shown = app().in("main").run(R"(
        const look = () => {
          if (!document.querySelector('[data-data-panel]')) document.querySelector('[aria-label="Open panel"]')?.click();
          document.querySelector('[data-tab=live]')?.click();
          document.querySelector('[data-live-panel]') ? done(true) : setTimeout(look, 50);
        };
        look();)");
    ASSERT_TRUE(shown) << shown.error();
    iracing_emulator::ScopedObjectPrefix objects(
        real().home().environment(real().display().name())["KERBWISE_SHM_PREFIX"]);
    auto emulator = iracing_emulator::start_emulator_process(long_drive, {"--quiet"});
    ASSERT_TRUE(emulator) << emulator.error();
    // Live, and its lap clock running.
    const std::string current = "document.querySelector('[data-live-panel=live] [data-live-value=current] "
                                "div:last-child')?.textContent";
    nlohmann::json first_reading;
    ASSERT_TRUE(eventually(
        [&] {
            auto reading = page_value(current);
            if (first_reading.is_null() || !reading.is_string())
                first_reading = reading.is_string() ? reading : nlohmann::json();
            return reading.is_string() && reading != first_reading;
        },
        60s))
        << app().log();
    auto panel = box_of("[data-data-panel-frame]");
    auto live = box_of("[data-live-panel=live]");
    ASSERT_TRUE(panel && live);

    // A few changes of the lap clock, each drawn on the Live tab.
    ASSERT_TRUE(real().display().watch_damage(app().x11_window("main")));
    std::vector<kerbwise::testing::PixelBox> drawn;
    auto take_drawn = [&] {
        auto areas = real().display().take_damage();
        drawn.insert(drawn.end(), areas.begin(), areas.end());
    };
    int changes = 0;
    nlohmann::json shown_time = page_value(current);
    ASSERT_TRUE(eventually(
        [&] {
            auto reading = page_value(current);
            if (reading.is_string() && reading != shown_time) {
                shown_time = reading;
                ++changes;
            }
            take_drawn();
            return changes >= 3;
        },
        60s))
        << "the lap clock stopped";
    // What the last change drew reaches the X server two frames later.
    ASSERT_TRUE(
        app().in("main").run("requestAnimationFrame(() => requestAnimationFrame(() => done(true)));"));
    take_drawn();
    auto saved = app().save_screenshot("main", "live-tab-changing");
    ASSERT_TRUE(saved) << saved.error();

    auto on_the_live_tab = [&](const kerbwise::testing::PixelBox& area) {
        return area.left < live->right && area.right > live->left && area.top < live->bottom &&
               area.bottom > live->top;
    };
    EXPECT_TRUE(std::ranges::any_of(drawn, on_the_live_tab)) << "no drawing on the Live tab was reported";
    for (const auto& area : drawn)
        EXPECT_TRUE(area.left >= panel->left && area.right <= panel->right && area.top >= panel->top &&
                    area.bottom <= panel->bottom)
            << "drawn outside the data panel: " << area.left << "," << area.top << " to " << area.right << ","
            << area.bottom;
}

} // namespace
