// Moving the main window by a drag region of its page, in the real program
// under Xvfb and openbox: the pointer presses and moves as a hand does
// (xdotool), the page hands the window to the window manager, and the window
// follows the pointer; a press on a control inside the region is the
// control's. A signed-in driver sees the main shell, whose top bar's free area
// is the region.

#include "support/page_state.hpp"
#include "support/real_app_test.hpp"
#include "test_support/eventually.hpp"

#include <chrono>
#include <gtest/gtest.h>

namespace {

using kerbwise::testing::Offset;
using kerbwise::testing::ScreenPoint;
using test_support::eventually;

constexpr std::string_view moving_line = "Window main starts moving";

class WindowDragging : public kerbwise::testing::RealAppTest {
  protected:
    static void SetUpTestSuite() {
        using namespace kerbwise::testing;
        start_app({.local_storage = {
                       {stored_sign_in_key, stored_sign_in("seeded-token", {{"email", "d@example.com"}})}}});
    }

    void SetUp() override {
        RealAppTest::SetUp();
        ASSERT_TRUE(
            eventually([] { return page_value("!!document.querySelector('[data-top-bar]')") == true; }));
        // The page notes the presses that reach the bar's "New Chat" button
        // and every release it sees.
        auto watched = app().in("main").run(R"(
            const button = document.querySelector('[data-top-bar] button[aria-label="New Chat"]');
            if (!button) { done(false); return; }
            window.__buttonPresses = [];
            if (!button.__watched) {
              for (const kind of ['mousedown', 'click'])
                button.addEventListener(kind, () => window.__buttonPresses.push(kind));
              button.__watched = true;
              document.addEventListener('mouseup', () => ++window.__releases);
            }
            window.__releases = 0;
            done(true);)");
        ASSERT_TRUE(watched && *watched == true) << (watched ? watched->dump() : watched.error());
    }

    static std::optional<ScreenPoint> window_origin() {
        return real().display().window_origin(app().x11_window("main"));
    }

    static nlohmann::json page_value(const std::string& expression) {
        return app().in("main").run("done(" + expression + ")").value_or(nlohmann::json("webdriver failed"));
    }
};

TEST_F(WindowDragging, TheSignedInDriverSeesTheMainShell) {
    EXPECT_EQ(page_value("document.querySelector('[data-shell=main]').dataset.view"), "main");
    auto saved = app().save_screenshot("main", "main-window");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_GT(std::filesystem::file_size(*saved), 1000u);
}

TEST_F(WindowDragging, DraggingTheRegionMovesTheWindowWithThePointer) {
    auto before = window_origin();
    auto outer_before = app().in("main").invoke("plugin:window|outer_position")["value"];
    auto spacer = real().screen_point_of("main", "[data-top-bar-spacer]");
    ASSERT_TRUE(before && spacer);
    std::size_t moves = app().log_count(moving_line);

    // The pointer moves on only once the window manager has the window.
    ASSERT_TRUE(real().input().drag_by(*spacer, Offset{120, 60}, [&] {
        return app().log_count(moving_line) > moves;
    })) << app().log();

    auto moved_by = [&](const std::optional<ScreenPoint>& now) {
        return now && std::abs(now->x - before->x - 120) <= 2 && std::abs(now->y - before->y - 60) <= 2;
    };
    EXPECT_TRUE(eventually([&] { return moved_by(window_origin()); }))
        << "from " << before->x << "," << before->y << " to " << window_origin()->x << ","
        << window_origin()->y;
    auto outer = app().in("main").invoke("plugin:window|outer_position")["value"];
    EXPECT_EQ(outer["x"].get<int>() - outer_before["x"].get<int>(), window_origin()->x - before->x);
    EXPECT_EQ(outer["y"].get<int>() - outer_before["y"].get<int>(), window_origin()->y - before->y);
    // The page went on as before: the button still takes a click.
    auto button = real().screen_point_of("main", "[data-top-bar] button[aria-label=\"New Chat\"]");
    ASSERT_TRUE(button && real().input().click(*button));
    EXPECT_TRUE(eventually([&] {
        return page_value("window.__buttonPresses") == nlohmann::json::array({"mousedown", "click"});
    }));
}

TEST_F(WindowDragging, APressOnAButtonInTheRegionLeavesTheWindowWhereItIs) {
    auto before = window_origin();
    auto button = real().screen_point_of("main", "[data-top-bar] button[aria-label=\"New Chat\"]");
    ASSERT_TRUE(before && button);
    std::size_t moves = app().log_count(moving_line);

    ASSERT_TRUE(real().input().drag_by(*button, Offset{120, 60}, [&] {
        return page_value("window.__buttonPresses") == nlohmann::json::array({"mousedown"});
    }));
    // Once the page has seen the release, a move would have followed the pointer.
    ASSERT_TRUE(eventually([&] { return page_value("window.__releases") == 1; }));
    EXPECT_EQ(window_origin(), before);
    EXPECT_EQ(app().log_count(moving_line), moves);
}

} // namespace
