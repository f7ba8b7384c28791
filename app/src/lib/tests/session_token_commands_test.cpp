// The session token and pending deep-link commands through the router.

#include "kerbwise/session_token_commands.hpp"
#include "kerbwise/startup.hpp"

#include "support/command_answer.hpp"

#include "base/log.hpp"

#include <gtest/gtest.h>

#include <future>

namespace {

using base::log::Level;

// Drives the commands through a router of its own for each test, so no token or link carries over
// from one test to the next.
class SessionToken : public ::testing::Test {
protected:
    void SetUp() override {
        state = *kerbwise::make_app_state("https://api.maker.example/");
        router = std::make_unique<kerbwise::AppCommandRouter>(state);
        ASSERT_TRUE(kerbwise::provide_session_token_commands(*router));
    }

    // Blocks the test thread until the command has answered through the slot. A successful answer
    // is compared as JSON text, so a stored string comes back with its quotes and an empty result
    // as "null".
    base::CommandResult invoke(std::string name, nlohmann::json args = nlohmann::json::object()) {
        desktop::testing::AnswerSlot slot;
        desktop::CommandCall call{std::move(name), std::move(args), "popup", slot.responder()};
        EXPECT_TRUE(router->invoke(runtime, call));
        return slot.wait();
    }

    // Copies a locked member on the runtime and waits for the copy. The coroutine captures
    // `member` and `value` by reference, which holds only because this function does not return
    // before the value is set.
    template <class T>
    T peek(const kerbwise::Shared<T>& member) {
        std::promise<T> value;
        // The guard goes before the value is handed over: the test may end,
        // and the state with it, as soon as the value arrives.
        runtime.spawn([&]() -> asio::awaitable<void> {
            T copy = *co_await member->lock();
            value.set_value(std::move(copy));
        });
        return value.get_future().get();
    }

    // Declared first and so destroyed last: the router and this fixture's hold on the state go
    // while the runtime still exists.
    desktop::AsyncRuntime runtime;
    std::shared_ptr<kerbwise::AppState> state;
    std::unique_ptr<kerbwise::AppCommandRouter> router;
};

TEST_F(SessionToken, NothingAtStart) {
    EXPECT_EQ(invoke("get_auth_token"), "null");
    EXPECT_EQ(invoke("take_pending_deep_link"), "null");
    // SetUp passed the base address with a trailing slash; the endpoint must come out without it.
    EXPECT_EQ(peek(state->llm).endpoint, "https://api.maker.example");
    EXPECT_EQ(peek(state->llm).model, "gpt-5-mini");
    EXPECT_EQ(peek(state->recorder).sample_rate, 16000u);
}

// The token is neither trimmed nor checked: spaces survive, and an empty string counts as a stored
// token, answered as "" in quotes rather than null.
TEST_F(SessionToken, StoresTheTokenAsGiven) {
    base::log::Capture capture;
    EXPECT_EQ(invoke("set_auth_token", {{"token", " opaque.token "}}), "null");
    EXPECT_EQ(invoke("get_auth_token"), "\" opaque.token \"");
    EXPECT_EQ(invoke("set_auth_token", {{"token", ""}}), "null");
    EXPECT_EQ(invoke("get_auth_token"), "\"\"");
    // Compares the full list of info messages, so a line that quoted the token would fail here.
    EXPECT_EQ(capture.messages("kerbwise_lib", Level::Info),
              (std::vector<std::string>{"Auth token set", "Auth token set"}));
}

TEST_F(SessionToken, ArgumentErrorsLeaveTheTokenAlone) {
    ASSERT_EQ(invoke("set_auth_token", {{"token", "kept"}}), "null");
    // The four cases are a missing key, a null, a number, and arguments that are no object at all.
    // Each must fail with the same prefix and leave "kept" in place.
    for (nlohmann::json args : {nlohmann::json::object(), nlohmann::json{{"token", nullptr}}, nlohmann::json{{"token", 42}},
                                nlohmann::json("raw")}) {
        auto answer = invoke("set_auth_token", args);
        ASSERT_FALSE(answer) << args.dump();
        EXPECT_TRUE(answer.error().starts_with("invalid args `token` for command `set_auth_token`: ")) << answer.error();
    }
    EXPECT_EQ(invoke("get_auth_token"), "\"kept\"");
}

TEST_F(SessionToken, ClearingForgetsEveryCopy) {
    base::log::Capture capture;
    ASSERT_EQ(invoke("set_auth_token", {{"token", "t1"}}), "null");
    // The copies the language-model and racing-statistics commands take.
    runtime.spawn([&]() -> asio::awaitable<void> {
        (co_await state->llm->lock())->auth_token = "t1";
        (co_await state->iracing->lock())->auth_token = "t1";
    });
    // spawn does not wait for the coroutine, so this polls. The iracing copy is written after the
    // llm one, so once it shows, both are there to be cleared.
    while (!peek(state->iracing).auth_token) {
    }
    EXPECT_EQ(invoke("clear_auth_token"), "null");
    // Clearing again with nothing stored still succeeds.
    EXPECT_EQ(invoke("clear_auth_token"), "null");
    EXPECT_EQ(invoke("get_auth_token"), "null");
    EXPECT_FALSE(peek(state->llm).auth_token);
    EXPECT_FALSE(peek(state->iracing).auth_token);
    EXPECT_EQ(peek(state->llm).model, "gpt-5-mini"); // the settings stay
    // One line for the set and two for the clears.
    EXPECT_EQ(capture.messages("kerbwise_lib", Level::Info).size(), 3u);
    EXPECT_TRUE(capture.contains(Level::Info, "kerbwise_lib", "Auth token cleared"));
}

TEST_F(SessionToken, PendingLinkIsTakenOnceAndTheLastStoredWins) {
    std::promise<void> stored;
    runtime.spawn([&]() -> asio::awaitable<void> {
        // Both links are stored from one coroutine, one after the other, so their order is fixed;
        // the promise keeps the test from taking a link before the second is in.
        co_await kerbwise::store_pending_deep_link(state->pending_deep_link, "norvella://one");
        co_await kerbwise::store_pending_deep_link(state->pending_deep_link, "norvella://two?cdToken=x");
        stored.set_value();
    });
    stored.get_future().get();
    EXPECT_EQ(invoke("take_pending_deep_link"), "\"norvella://two?cdToken=x\"");
    // The first take emptied the slot, and the overwritten first link does not come back.
    EXPECT_EQ(invoke("take_pending_deep_link"), "null");
}

TEST(DeepLinkArguments, PrefixIsExactAndQueriesAreNotShown) {
    EXPECT_TRUE(kerbwise::is_deep_link("norvella://auth/callback?cdToken=secret"));
    // Upper case, a leading space, a single slash and a plain path each miss the exact prefix.
    for (std::string_view not_a_link : {"NORVELLA://auth", " norvella://auth", "norvella:/auth", "/usr/bin/kerbwise"})
        EXPECT_FALSE(kerbwise::is_deep_link(not_a_link)) << not_a_link;
    // Only a deep link loses its query: "plain?x" stays whole, and the quote in a"b is escaped in
    // the output.
    EXPECT_EQ(kerbwise::describe_arguments({"/opt/k", "norvella://auth/callback?cdToken=secret", "plain?x", "a\"b"}),
              R"(["/opt/k", "norvella://auth/callback", "plain?x", "a\"b"])");
    EXPECT_EQ(kerbwise::describe_arguments({}), "[]");
}

} // namespace
