// The session token and pending deep-link commands through the router.

#include "base/log.hpp"
#include "kerbwise/session_token_commands.hpp"
#include "support/command_answer.hpp"

#include <future>
#include <gtest/gtest.h>

namespace {

using base::log::Level;

// Each test starts with a router, token and link slot of its own. Commands go through the router
// and block for their answer, while peek and the tests' own coroutines reach the same shared state
// behind the commands' back.
class SessionToken : public ::testing::Test {
  protected:
    // Done here and not in a constructor because ASSERT_TRUE needs a function returning void. A
    // failure here also keeps the test body from running on a router with only some commands.
    void SetUp() override {
        router = std::make_unique<kerbwise::AppCommandRouter>();
        ASSERT_TRUE(kerbwise::provide_session_token_commands(*router, token, pending));
    }

    base::CommandResult invoke(std::string name, nlohmann::json args = nlohmann::json::object()) {
        desktop::testing::AnswerSlot slot;
        desktop::CommandCall call{std::move(name), std::move(args), "popup", slot.responder()};
        EXPECT_TRUE(router->invoke(runtime, call));
        return slot.wait();
    }

    // Copies a shared value on the runtime and waits for it on the test's thread. The lambda may
    // capture by reference because get() holds this frame until the copy is delivered.
    template <class T>
    T peek(const kerbwise::Shared<T>& member) {
        std::promise<T> value;
        // The guard goes before the value is handed over: the test may end,
        // and the state with it, as soon as the value arrives.
        runtime.spawn([&]() -> asio::awaitable<void> {
            // The guard is a temporary, so the lock is released at the end of this statement. Kept
            // in a named variable, it would still be held when set_value wakes the test.
            T copy = *co_await member->lock();
            value.set_value(std::move(copy));
        });
        return value.get_future().get();
    }

    // Declared first and so destroyed last, after the router and the shared state.
    desktop::AsyncRuntime runtime;
    std::shared_ptr<kerbwise::SessionToken> token = std::make_shared<kerbwise::SessionToken>();
    kerbwise::PendingDeepLink pending = kerbwise::make_pending_deep_link();
    std::unique_ptr<kerbwise::AppCommandRouter> router;
};

TEST_F(SessionToken, NothingAtStart) {
    // Answers are compared as JSON text: an empty slot reads null without quotes, whereas a stored
    // string keeps its quotes.
    EXPECT_EQ(invoke("get_auth_token"), "null");
    EXPECT_EQ(invoke("take_pending_deep_link"), "null");
}

TEST_F(SessionToken, StoresTheTokenAsGiven) {
    base::log::Capture capture;
    EXPECT_EQ(invoke("set_auth_token", {{"token", " opaque.token "}}), "null");
    EXPECT_EQ(invoke("get_auth_token"), "\" opaque.token \"");
    EXPECT_EQ(invoke("set_auth_token", {{"token", ""}}), "null");
    EXPECT_EQ(invoke("get_auth_token"), "\"\"");
    // Whole messages are compared, so a token written into the log line would fail here. The two
    // reads add no entry.
    EXPECT_EQ(capture.messages("kerbwise", Level::Info),
              (std::vector<std::string>{"Auth token set", "Auth token set"}));
}

TEST_F(SessionToken, ArgumentErrorsLeaveTheTokenAlone) {
    ASSERT_EQ(invoke("set_auth_token", {{"token", "kept"}}), "null");
    // A missing key, a null, a number, and arguments that are no object at all. set_auth_token
    // reads its argument before it touches the stored token, so each is refused with the old value
    // in place.
    for (nlohmann::json args : {nlohmann::json::object(), nlohmann::json{{"token", nullptr}},
                                nlohmann::json{{"token", 42}}, nlohmann::json("raw")}) {
        auto answer = invoke("set_auth_token", args);
        ASSERT_FALSE(answer) << args.dump();
        EXPECT_TRUE(answer.error().starts_with("invalid args `token` for command `set_auth_token`: "))
            << answer.error();
    }
    EXPECT_EQ(invoke("get_auth_token"), "\"kept\"");
}

// Two modules' copies of the token, each beside settings of its own.
struct CopyKeeper {
    std::optional<std::string> token;
    std::string settings = "kept";
};

TEST_F(SessionToken, ClearingForgetsEveryCopy) {
    std::vector<kerbwise::Shared<CopyKeeper>> keepers{kerbwise::make_shared_state<CopyKeeper>(),
                                                      kerbwise::make_shared_state<CopyKeeper>()};
    // The closure stays in token->copies while clear_auth_token awaits it, so its coroutine can
    // use the captured keeper throughout.
    for (const auto& keeper : keepers)
        token->copies.push_back(
            [keeper]() -> asio::awaitable<void> { (co_await keeper->lock())->token.reset(); });
    base::log::Capture capture;
    ASSERT_EQ(invoke("set_auth_token", {{"token", "t1"}}), "null");
    // set_auth_token does not fill the copies, so the test plays the modules' part. Waiting for
    // the promise makes sure both copies exist before they are cleared.
    std::promise<void> copied;
    runtime.spawn([&]() -> asio::awaitable<void> {
        for (const auto& keeper : keepers)
            (co_await keeper->lock())->token = "t1";
        copied.set_value();
    });
    copied.get_future().get();
    EXPECT_EQ(invoke("clear_auth_token"), "null");
    EXPECT_EQ(invoke("clear_auth_token"), "null");
    EXPECT_EQ(invoke("get_auth_token"), "null");
    for (const auto& keeper : keepers) {
        EXPECT_FALSE(peek(keeper).token);
        EXPECT_EQ(peek(keeper).settings, "kept"); // the settings stay
    }
    // One set and two clears make three, so clearing an already empty token is logged again.
    EXPECT_EQ(capture.messages("kerbwise", Level::Info).size(), 3u);
    EXPECT_TRUE(capture.contains(Level::Info, "kerbwise", "Auth token cleared"));
}

TEST_F(SessionToken, PendingLinkIsTakenOnceAndTheLastStoredWins) {
    std::promise<void> stored;
    // Both stores are awaited in one coroutine, so which link is last does not depend on
    // scheduling.
    runtime.spawn([&]() -> asio::awaitable<void> {
        co_await kerbwise::store_pending_deep_link(pending, "norvella://one");
        co_await kerbwise::store_pending_deep_link(pending, "norvella://two?cdToken=x");
        stored.set_value();
    });
    stored.get_future().get();
    EXPECT_EQ(invoke("take_pending_deep_link"), "\"norvella://two?cdToken=x\"");
    EXPECT_EQ(invoke("take_pending_deep_link"), "null");
}

// A link a second start left while the page did not take it must not act
// for whoever signs in next.
TEST_F(SessionToken, ALinkLeftPendingIsDroppedWhenASignInBeginsOrEnds) {
    const std::vector<std::pair<std::string, nlohmann::json>> cases{
        {"set_auth_token", {{"token", "t1"}}},
        {"clear_auth_token", nlohmann::json::object()},
    };
    for (const auto& [command, args] : cases) {
        // A new link is stored for each command, because the previous round left the slot empty.
        std::promise<void> stored;
        runtime.spawn([&]() -> asio::awaitable<void> {
            co_await kerbwise::store_pending_deep_link(pending, "norvella://auth/callback?cdToken=planted");
            stored.set_value();
        });
        stored.get_future().get();
        EXPECT_EQ(invoke(command, args), "null") << command;
        EXPECT_EQ(invoke("take_pending_deep_link"), "null") << command;
    }
}

} // namespace
