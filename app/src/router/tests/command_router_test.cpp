// The router: its names and their modes, exact matching, bodies that
// modules provide, a clear answer for modules not yet built, the queue of
// the session database's commands, and failures of bodies that throw.

#include "kerbwise/command_router.hpp"
#include "kerbwise/database/session_db_command_table.hpp"
#include "kerbwise/session_db_commands.hpp"
#include "support/command_answer.hpp"
#include "test_support/scoped_env.hpp"
#include "test_support/temp_folder.hpp"

#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <set>

namespace {

using kerbwise::AppCommandRouter;
using kerbwise::CommandMode;

// Builds a call whose answer arrives in the given slot, so a test can wait on the slot after the
// call object itself is gone.
desktop::CommandCall call(std::string name, nlohmann::json args, const desktop::testing::AnswerSlot& slot) {
    return desktop::CommandCall{std::move(name), std::move(args), "main", slot.responder()};
}

// Each name is routed once; the queued ones are exactly the session
// database's, and each of them has its body once that database provides them.
TEST(CommandRouter, RoutesEachNameOnceFiveSynchronouslyAndTheDatabasesQueuedWithTheirBodies) {
    auto commands = kerbwise::app_commands();
    std::set<std::string_view> names, sync, queued;
    for (const auto& command : commands) {
        names.insert(command.name);
        if (command.mode == CommandMode::Sync)
            sync.insert(command.name);
        if (command.mode == CommandMode::Queued)
            queued.insert(command.name);
        // Checks both directions at once: a queued command without the prefix fails, and so does a
        // prefixed command in another mode.
        EXPECT_EQ(command.mode == CommandMode::Queued,
                  std::string_view(command.name).starts_with("session_db_"))
            << command.name;
    }
    // The set drops repeats, so equal sizes prove that no name occurs twice, neither within one
    // table nor across the two.
    EXPECT_EQ(names.size(), commands.size());
    // Spelled out by hand on purpose: these bodies run on the window thread, so a further
    // synchronous command has to be added here as well.
    EXPECT_EQ(sync, (std::set<std::string_view>{"detect_running_sims", "is_sim_running", "is_any_sim_running",
                                                "list_known_sims", "list_audio_devices"}));
    std::set<std::string_view> database_bodies;
    for (const auto& command : kerbwise::database::session_db_commands())
        database_bodies.insert(command.name);
    EXPECT_EQ(queued, database_bodies);

    AppCommandRouter router;
    // An empty database slot is enough, because the bodies are only registered in this test and
    // never run.
    ASSERT_TRUE(
        kerbwise::provide_session_db_commands(router, std::make_shared<kerbwise::database::DatabaseSlot>()));
    auto another = kerbwise::AsyncCommand(
        [](nlohmann::json) -> asio::awaitable<base::CommandResult> { co_return base::answer_null(); });
    for (std::string_view name : queued) {
        // Offering a second body shows whether a first exists: had the database left a name
        // without one, provide would succeed here and the assertion would fail.
        auto refused = router.provide(name, another);
        ASSERT_FALSE(refused) << name;
        EXPECT_EQ(refused.error(), std::string(name) + " has a body already");
    }
}

// The names differ from real ones by case, a trailing space, a plugin prefix or a missing ending,
// and the last is empty. No bodies are needed, since a known name returns true even without one.
TEST(CommandRouter, MatchesNamesExactly) {
    desktop::AsyncRuntime runtime;
    AppCommandRouter router;
    for (std::string name : {"Set_auth_token", "set_auth_token ",
                             "plugin:activity-store|activity_list_sessions", "set_auth", ""}) {
        desktop::testing::AnswerSlot slot;
        auto c = call(name, nlohmann::json::object(), slot);
        EXPECT_FALSE(router.invoke(runtime, c)) << name;
    }
}

TEST(CommandRouter, ModulesNotBuiltAnswerSo) {
    desktop::AsyncRuntime runtime;
    AppCommandRouter router;
    // One queued and one asynchronous name. Both are looked up in the same map, and with nothing
    // provided the refusal is answered before any task is started.
    for (std::string name : {"session_db_init", "chat_with_llm"}) {
        desktop::testing::AnswerSlot slot;
        auto c = call(name, nlohmann::json::object(), slot);
        // The result is true although the command cannot run: the name is known, so the router has
        // taken charge of the answer.
        ASSERT_TRUE(router.invoke(runtime, c));
        auto answer = slot.wait();
        ASSERT_FALSE(answer);
        // Only the start of the message is compared, which leaves the module's label free to
        // change.
        EXPECT_TRUE(answer.error().starts_with("Command " + name + " is not available yet: the "))
            << answer.error();
    }
}

TEST(CommandRouter, RunsProvidedBodiesInTheirMode) {
    desktop::AsyncRuntime runtime;
    AppCommandRouter router;
    // The test's own thread plays the window thread, because it is the one that calls invoke.
    std::thread::id window_thread = std::this_thread::get_id();
    std::thread::id sync_thread, async_thread;
    ASSERT_TRUE(router.provide("list_known_sims", kerbwise::SyncCommand([&](const nlohmann::json&) {
                                   sync_thread = std::this_thread::get_id();
                                   return base::answer_null();
                               })));
    ASSERT_TRUE(router.provide(
        "chat_with_llm",
        kerbwise::AsyncCommand([&](nlohmann::json args) -> asio::awaitable<base::CommandResult> {
            async_thread = std::this_thread::get_id();
            // The page sends x = 41, so the body answers 42, which the slot returns as the JSON
            // text "42". This shows that the arguments reach the task.
            co_return base::answer(args.value("x", 0) + 1);
        })));
    desktop::testing::AnswerSlot sync_slot, async_slot;
    auto sync_call = call("list_known_sims", nlohmann::json::object(), sync_slot);
    auto async_call = call("chat_with_llm", {{"x", 41}}, async_slot);
    ASSERT_TRUE(router.invoke(runtime, sync_call));
    // Checked before any wait: the id can only be set by now if the body ran during invoke.
    EXPECT_TRUE(sync_thread == window_thread); // ran inside the call
    ASSERT_TRUE(router.invoke(runtime, async_call));
    EXPECT_EQ(sync_slot.wait(), "null");
    EXPECT_EQ(async_slot.wait(), "42");
    // Read only after the answer has arrived, which the task sends once the body has finished
    // writing async_thread.
    EXPECT_TRUE(async_thread != window_thread);
}

// A body that throws, running out of memory included, answers the page
// with its failure instead of leaving the call open.
TEST(CommandRouter, ABodyThatThrowsAnswersItsFailure) {
    desktop::AsyncRuntime runtime;
    AppCommandRouter router;
    // The return type has to be written out: a lambda that only throws would be deduced as void
    // and would not convert to SyncCommand.
    ASSERT_TRUE(router.provide(
        "list_known_sims",
        kerbwise::SyncCommand([](const nlohmann::json&) -> base::CommandResult { throw std::bad_alloc(); })));
    ASSERT_TRUE(router.provide(
        "chat_with_llm", kerbwise::AsyncCommand([](nlohmann::json) -> asio::awaitable<base::CommandResult> {
            // The exception starts in the blocking work and comes out at the co_await, so this
            // also covers failures that cross from one thread to another before the task's catch
            // sees them.
            co_await desktop::run_blocking([]() -> int { throw std::bad_alloc(); });
            co_return base::answer_null();
        })));
    for (std::string name : {"list_known_sims", "chat_with_llm"}) {
        desktop::testing::AnswerSlot slot;
        auto c = call(name, nlohmann::json::object(), slot);
        ASSERT_TRUE(router.invoke(runtime, c));
        // Both modes must give the same text, although the synchronous failure is caught by
        // run_guarded and the asynchronous one inside the router's task.
        EXPECT_EQ(slot.wait(), base::refuse("Command " + name + " failed: std::bad_alloc"));
    }
}

TEST(CommandRouter, RefusesBodiesThatDoNotFit) {
    AppCommandRouter router;
    // Passed by value to each provide below, so the same body can be offered again after a
    // refusal.
    auto sync_body = kerbwise::SyncCommand([](const nlohmann::json&) { return base::answer_null(); });
    EXPECT_FALSE(router.provide("no_such_command", sync_body));
    EXPECT_FALSE(router.provide("set_auth_token", sync_body));   // asynchronous
    EXPECT_FALSE(router.provide("session_db_query", sync_body)); // queued
    // The first body that fits is accepted, so the refusals above come from the name and the mode
    // and not from the body.
    EXPECT_TRUE(router.provide("is_sim_running", sync_body));
    EXPECT_FALSE(router.provide("is_sim_running", sync_body)); // twice
}

} // namespace

namespace {

// No session_db_init is issued first, so the real body runs and reports the missing database. That
// message, rather than the one for a module not built, proves that the call reached the body.
TEST(CommandRouter, TheSessionDatabaseProvidesItsCommands) {
    desktop::AsyncRuntime runtime;
    AppCommandRouter router;
    ASSERT_TRUE(
        kerbwise::provide_session_db_commands(router, std::make_shared<kerbwise::database::DatabaseSlot>()));
    desktop::testing::AnswerSlot slot;
    auto c = call("session_db_get_recent_sessions", {{"limit", 5}}, slot);
    ASSERT_TRUE(router.invoke(runtime, c));
    EXPECT_EQ(slot.wait().error(), "Database not initialized");
}

// Queued commands run off the window thread, one at a time in the order
// issued; one that waits for other work lets the next ones go on.
TEST(CommandRouter, QueuedCommandsRunOneAtATimeInTheOrderIssued) {
    desktop::AsyncRuntime runtime;
    AppCommandRouter router;
    std::mutex mutex;
    std::vector<std::string> events;
    // The lock is needed because the bodies add events from the runtime's threads.
    auto note = [&](std::string event) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    };
    std::thread::id window_thread = std::this_thread::get_id();
    // Starts true and can only turn false, so a single body on the window thread is enough to fail
    // the check at the end.
    std::atomic<bool> off_window_thread = true;
    for (std::string name :
         {"session_db_record_lap", "session_db_save_competitors", "session_db_get_best_laps"})
        ASSERT_TRUE(router.provide(
            name, kerbwise::AsyncCommand([&, name](nlohmann::json) -> asio::awaitable<base::CommandResult> {
                off_window_thread = off_window_thread && std::this_thread::get_id() != window_thread;
                note("start " + name);
                // Sleeps without suspending, so the body keeps the queue for the whole 30 ms. If
                // two bodies could overlap, a second "start" would appear before this one's "end".
                std::this_thread::sleep_for(std::chrono::milliseconds(30)); // SQLite at work
                note("end " + name);
                co_return base::answer_null();
            })));
    ASSERT_TRUE(
        router.provide("session_db_query",
                       kerbwise::AsyncCommand([&](nlohmann::json) -> asio::awaitable<base::CommandResult> {
                           note("start query");
                           // The wait must outlast the two commands queued behind the query. They
                           // need about 60 ms together, so 300 ms leaves a wide margin for "end
                           // query" to come last.
                           auto waiting = desktop::run_blocking([] {
                               std::this_thread::sleep_for(std::chrono::milliseconds(300));
                               return 0;
                           });
                           co_await std::move(waiting);
                           note("end query");
                           co_return base::answer_null();
                       })));
    std::vector<desktop::testing::AnswerSlot> slots(4);
    // The query is issued second, so one command runs before it and two behind it: the first shows
    // that the query waits its turn, the others that they need not wait for its end.
    std::vector<std::string> issued{"session_db_record_lap", "session_db_query",
                                    "session_db_save_competitors", "session_db_get_best_laps"};
    // Each call object dies at the end of its turn, perhaps before its body starts; the task has
    // taken the arguments and the responder with it.
    for (std::size_t i = 0; i < issued.size(); ++i) {
        auto c = call(issued[i], nlohmann::json::object(), slots[i]);
        ASSERT_TRUE(router.invoke(runtime, c));
    }
    // Waiting for all four answers also means that no body is still writing, so events can be read
    // below without the lock.
    for (auto& slot : slots)
        EXPECT_EQ(slot.wait(), "null");
    EXPECT_TRUE(off_window_thread);
    // The three plain commands show start and end side by side. Only the query is split: it starts
    // after the first has ended and finishes after the last.
    EXPECT_EQ(events, (std::vector<std::string>{
                          "start session_db_record_lap", "end session_db_record_lap", "start query",
                          "start session_db_save_competitors", "end session_db_save_competitors",
                          "start session_db_get_best_laps", "end session_db_get_best_laps", "end query"}));
}

// The assistant's query reads on a connection of its own: while one runs to
// its time limit, the commands issued after it are answered.
TEST(CommandRouter, ALongQueryHoldsUpNoOtherSessionDatabaseCommand) {
    // The folder and the variable are declared before the runtime and the router, so they are
    // destroyed after them, and the data folder outlives both.
    test_support::TempFolder data;
    test_support::ScopedEnv data_home("XDG_DATA_HOME", data.path().string());
    desktop::AsyncRuntime runtime;
    AppCommandRouter router;
    ASSERT_TRUE(
        kerbwise::provide_session_db_commands(router, std::make_shared<kerbwise::database::DatabaseSlot>()));
    // Issues a command without waiting and hands back its slot, so that several calls can be open
    // at the same time.
    auto run = [&](std::string name, nlohmann::json args) {
        desktop::testing::AnswerSlot slot;
        auto c = call(std::move(name), std::move(args), slot);
        router.invoke(runtime, c);
        return slot;
    };
    // Awaited before anything else is issued, since the commands below need an open database.
    ASSERT_EQ(run("session_db_init", nlohmann::json::object()).wait(), "null");
    // The recursive part has no end condition, so the count never completes by itself and the
    // query runs until it is interrupted.
    auto endless =
        run("session_db_query", {{"sql", "SELECT count(*) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION "
                                         "ALL SELECT x + 1 FROM c) SELECT x FROM c)"}});
    auto session = nlohmann::json{{"id", "s1"},      {"sim", "iracing"},      {"trackName", "Spa"},
                                  {"carName", "M4"}, {"sessionType", "race"}, {"startedAt", 1},
                                  {"totalLaps", 0}};
    auto created = run("session_db_create_session", {{"session", session}});
    // Issued without waiting for the creation. The list can rely on the new session only because
    // queued commands keep their order.
    auto listed = run("session_db_get_recent_sessions", {{"limit", 5}});
    EXPECT_EQ(created.wait(), "null");
    auto sessions = listed.wait();
    // Has to stand between the waits: the two later commands have answered by now, while the query
    // issued before them has not.
    EXPECT_FALSE(endless.value->has_value()); // still running
    ASSERT_TRUE(sessions);
    // The data folder is new, so the session created above is the only one to list, well under the
    // limit of 5.
    EXPECT_EQ(nlohmann::json::parse(*sessions).size(), 1u);
    // The query ends by interruption, and the page gets that as an ordinary error. Waiting for it
    // also keeps the query from outliving the test's checks.
    EXPECT_EQ(endless.wait(), base::refuse("Query execution error: interrupted"));
}

} // namespace
