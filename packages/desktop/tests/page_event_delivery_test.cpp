// Events to a page in a real web view, on an X server of the test's own. A
// worker that emits a flood of events while the window thread is busy and
// then answers a command, as the recorder's monitor and stop do: the page
// gets every event in the order emitted, the events emitted together come
// as one delivery, and the answer reaches the page after that one delivery
// instead of after one delivery per event.

#include "desktop/app.hpp"
#include "support/blank_page.hpp"
#include "test_support/scoped_env.hpp"
#include "test_support/temp_folder.hpp"
#include "test_support/xvfb_server.hpp"

#include <gtest/gtest.h>
#include <thread>

namespace {

constexpr int flood_events = 20'000;

// The page counts its deliveries: the handlers of one delivery all run
// before the microtasks queued by the first of them.
constexpr const char* flood_and_answer = R"(
    const received = [];
    let deliveries = 0, delivering = false;
    window.__KERBWISE__.listen('tick', ({event, payload}) => {
      if (!delivering) {
        delivering = true;
        deliveries++;
        queueMicrotask(() => { delivering = false; });
      }
      received.push(event === 'tick' ? payload : null);
    });
    await window.__KERBWISE__.invoke('flood', {count: 20000});
    const beforeAnswer = deliveries;
    await new Promise((resolve) => {
      const wait = () => (received.length >= 20000 ? resolve() : setTimeout(wait, 5));
      wait();
    });
    return {beforeAnswer, received: received.length, inOrder: received.every((tick, i) => tick === i)};)";

// Holds the window thread while a worker emits the events and then answers,
// so that all of it waits for the window thread at once.
bool flood_then_answer(desktop::App& app, desktop::CommandCall& call) {
    if (call.name != "flood")
        return false;
    long count = call.args.value("count", 0L);
    std::jthread worker([&app, count, responder = call.responder] {
        for (long i = 0; i < count; ++i)
            (void)app.emit("tick", std::to_string(i));
        responder.respond(base::answer_null());
    });
    return true;
}

// GTK keeps its connection to the display once it has one and ends the
// program when that display goes, so the display lives as long as the
// program does.
class PageEventDelivery : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static test_support::TempFolder folder("kerbwise-web-view-display");
        static test_support::XvfbServer server(folder.path() / "xvfb.log");
        static test_support::ScopedEnv name("DISPLAY", server.name());
        display = &server;
    }
    void SetUp() override { ASSERT_TRUE(display->ready()); }

    static inline const test_support::XvfbServer* display = nullptr;
};

TEST_F(PageEventDelivery, AFloodFromAWorkerReachesThePageInOrderAndTheAnswerBehindItWaitsForOneDelivery) {
    test_support::TempFolder home("kerbwise-page-events");
    test_support::ScopedEnv data_home("XDG_DATA_HOME", home.path().string());

    desktop::AppContext context = desktop::testing::blank_page_context("com.norvella.page-events-test");
    context.capabilities = {desktop::Capability{"events", {"main"}, {"event:allow-listen"}}};
    std::expected<nlohmann::json, std::string> outcome = nlohmann::json(nullptr);
    auto ran =
        desktop::testing::run_in_blank_page(std::move(context), "page_event_delivery_test", flood_then_answer,
                                            [&](desktop::App&, WebKitWebView* view) {
                                                outcome =
                                                    desktop::testing::run_page_script(view, flood_and_answer);
                                            });
    ASSERT_TRUE(ran) << ran.error();
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ((*outcome)["received"], flood_events) << outcome->dump();
    EXPECT_EQ((*outcome)["inOrder"], true) << outcome->dump();
    EXPECT_EQ((*outcome)["beforeAnswer"], 1) << outcome->dump();
}

} // namespace
