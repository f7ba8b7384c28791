// The router: the 60 names and their modes, exact matching, bodies that
// modules provide, and a clear answer for modules not yet built.

#include "kerbwise/command_router.hpp"
#include "kerbwise/session_db_commands.hpp"
#include "support/command_answer.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

using kerbwise::AppCommandRouter;
using kerbwise::CommandMode;

// A new state for each router, so no token or setting carries over between tests.
std::shared_ptr<kerbwise::AppState> state() {
    return *kerbwise::make_app_state("https://api.maker.example");
}

// Ties the call to one slot, where the test later waits for the answer.
desktop::CommandCall call(std::string name, nlohmann::json args, const desktop::testing::AnswerSlot& slot) {
    return desktop::CommandCall{std::move(name), std::move(args), "main", slot.responder()};
}

// Fixes the size of the command table: 60 names, 34 synchronous and so 26 asynchronous. Adding a
// command or changing its mode means changing these numbers too.
TEST(CommandRouter, KnowsSixtyCommandsThirtyFourOfThemSynchronous) {
    auto commands = kerbwise::app_commands();
    EXPECT_EQ(commands.size(), 60u);
    auto sync = std::count_if(commands.begin(), commands.end(),
                              [](const kerbwise::AppCommand& c) { return c.mode == CommandMode::Sync; });
    EXPECT_EQ(sync, 34);
    // Counted by name prefix, whatever the mode.
    auto database = std::count_if(commands.begin(), commands.end(), [](const kerbwise::AppCommand& c) {
        return std::string_view(c.name).starts_with("session_db_");
    });
    EXPECT_EQ(database, 29);
}

TEST(CommandRouter, MatchesNamesExactly) {
    desktop::AsyncRuntime runtime;
    AppCommandRouter router(state());
    // A different case, a trailing blank, a plugin's command, the mere beginning of a real name,
    // and no name at all. The router returns false for each, and the slot is not waited on because
    // no answer is due.
    for (std::string name : {"Set_auth_token", "set_auth_token ",
                             "plugin:activity-store|activity_list_sessions", "set_auth", ""}) {
        desktop::testing::AnswerSlot slot;
        auto c = call(name, nlohmann::json::object(), slot);
        EXPECT_FALSE(router.invoke(runtime, c)) << name;
    }
}

TEST(CommandRouter, ModulesNotBuiltAnswerSo) {
    desktop::AsyncRuntime runtime;
    AppCommandRouter router(state());
    // One synchronous and one asynchronous name, so both modes are covered without a body.
    for (std::string name : {"session_db_init", "chat_with_llm"}) {
        desktop::testing::AnswerSlot slot;
        auto c = call(name, nlohmann::json::object(), slot);
        // A known name counts as handled even without a body. The assertion also keeps the test
        // from waiting on a slot for a call that was not taken.
        ASSERT_TRUE(router.invoke(runtime, c));
        auto answer = slot.wait();
        ASSERT_FALSE(answer);
        // Compared up to the point where the text goes on to name the module, which differs
        // between the two commands.
        EXPECT_TRUE(answer.error().starts_with("Command " + name + " is not available yet: the "))
            << answer.error();
    }
}

TEST(CommandRouter, RunsProvidedBodiesInTheirMode) {
    desktop::AsyncRuntime runtime;
    AppCommandRouter router(state());
    std::thread::id window_thread = std::this_thread::get_id();
    // Default ids stand for no thread, so the first comparison below fails if the synchronous body
    // never ran.
    std::thread::id sync_thread, async_thread;
    ASSERT_TRUE(router.provide("session_db_init", kerbwise::SyncCommand([&](const nlohmann::json&) {
                                   sync_thread = std::this_thread::get_id();
                                   return base::answer_null();
                               })));
    ASSERT_TRUE(router.provide(
        "chat_with_llm", kerbwise::AsyncCommand([&](nlohmann::json args, std::shared_ptr<kerbwise::AppState>)
                                                    -> asio::awaitable<base::CommandResult> {
            async_thread = std::this_thread::get_id();
            // 41 gives 42; arguments lost on the way would give 1, from the default 0.
            co_return base::answer(args.value("x", 0) + 1);
        })));
    desktop::testing::AnswerSlot sync_slot, async_slot;
    auto sync_call = call("session_db_init", nlohmann::json::object(), sync_slot);
    auto async_call = call("chat_with_llm", {{"x", 41}}, async_slot);
    ASSERT_TRUE(router.invoke(runtime, sync_call));
    // Checked before waiting on the slot, which shows that the body had finished by the time
    // invoke returned.
    EXPECT_TRUE(sync_thread == window_thread); // ran inside the call
    ASSERT_TRUE(router.invoke(runtime, async_call));
    EXPECT_EQ(sync_slot.wait(), "null");
    EXPECT_EQ(async_slot.wait(), "42");
    // Read after the wait above, because the other thread writes this id before it answers.
    EXPECT_TRUE(async_thread != window_thread);
}

// A body that throws, running out of memory included, answers the page
// with its failure instead of leaving the call open.
TEST(CommandRouter, ABodyThatThrowsAnswersItsFailure) {
    desktop::AsyncRuntime runtime;
    AppCommandRouter router(state());
    ASSERT_TRUE(router.provide(
        "list_known_sims",
        kerbwise::SyncCommand([](const nlohmann::json&) -> base::CommandResult { throw std::bad_alloc(); })));
    ASSERT_TRUE(router.provide("chat_with_llm",
                               kerbwise::AsyncCommand([](nlohmann::json, std::shared_ptr<kerbwise::AppState>)
                                                          -> asio::awaitable<base::CommandResult> {
                                   // The exception starts in the blocking work and comes back
                                   // through co_await, so this covers a failure outside the
                                   // coroutine's own code.
                                   co_await desktop::run_blocking([]() -> int { throw std::bad_alloc(); });
                                   co_return base::answer_null();
                               })));
    for (std::string name : {"list_known_sims", "chat_with_llm"}) {
        desktop::testing::AnswerSlot slot;
        auto c = call(name, nlohmann::json::object(), slot);
        ASSERT_TRUE(router.invoke(runtime, c));
        // Both modes give the same form of message: the command's name, then the exception's own
        // text.
        EXPECT_EQ(slot.wait(), base::refuse("Command " + name + " failed: std::bad_alloc"));
    }
}

TEST(CommandRouter, RefusesBodiesThatDoNotFit) {
    AppCommandRouter router(state());
    // One body for all four attempts, so the name, its mode and earlier registrations are what
    // decide.
    auto sync_body = kerbwise::SyncCommand([](const nlohmann::json&) { return base::answer_null(); });
    EXPECT_FALSE(router.provide("no_such_command", sync_body));
    EXPECT_FALSE(router.provide("set_auth_token", sync_body)); // asynchronous
    // Must succeed first, or the refusal after it would not show that a second body is turned
    // away.
    EXPECT_TRUE(router.provide("session_db_query", sync_body));
    EXPECT_FALSE(router.provide("session_db_query", sync_body)); // twice
}

} // namespace

namespace {

TEST(CommandRouter, TheSessionDatabaseProvidesItsTwentyNineCommands) {
    desktop::AsyncRuntime runtime;
    AppCommandRouter router(state());
    // The slot is new and no database has been opened in it, yet registration succeeds: the
    // commands look at the slot when they are called.
    ASSERT_TRUE(
        kerbwise::provide_session_db_commands(router, std::make_shared<kerbwise::database::DatabaseSlot>()));
    desktop::testing::AnswerSlot slot;
    auto c = call("session_db_get_recent_sessions", {{"limit", 5}}, slot);
    ASSERT_TRUE(router.invoke(runtime, c));
    // This error comes from the command's body. Without a registered body the router would have
    // answered that the command is not available yet.
    EXPECT_EQ(slot.wait().error(), "Database not initialized");
}

} // namespace
