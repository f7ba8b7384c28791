// The coroutine mutex: one holder at a time, waiters in arrival order, and a
// holder that waits (as across a network request) blocks no worker thread.

#include "desktop/async_mutex.hpp"
#include "desktop/async_runtime.hpp"
#include "test_support/busy_machine_budget.hpp"

#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

using desktop::AsyncLocked;
using desktop::AsyncRuntime;

TEST(AsyncMutex, OneHolderAtATimeInArrivalOrder) {
    // With a single worker the tasks run one at a time on one thread, and the vector records the
    // order in which the lock was granted.
    AsyncRuntime runtime({.workers = 1, .blocking = 1});
    auto slot = std::make_shared<AsyncLocked<std::vector<int>>>();
    std::promise<void> all_done;
    // Counts the waiters that have yet to append. The one that brings it to 0 fulfils all_done, so
    // set_value runs once; a second call would throw.
    auto remaining = std::make_shared<std::atomic<int>>(5);
    auto holder_released = std::make_shared<std::promise<void>>();
    auto release = holder_released->get_future().share();

    // The first task holds the lock until the test lets go of it.
    runtime.spawn([slot, release]() -> asio::awaitable<void> {
        auto guard = co_await slot->lock();
        guard->push_back(0);
        // Polls with a zero wait, because a blocking wait would occupy the sole worker. The
        // timer's co_await gives the thread back for about a millisecond per round, while the
        // guard stays alive in the suspended coroutine.
        while (release.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(1));
            co_await timer.async_wait(asio::use_awaitable);
        }
    });
    for (int i = 1; i <= 5; ++i)
        runtime.spawn([slot, i, remaining, &all_done]() -> asio::awaitable<void> {
            auto guard = co_await slot->lock();
            guard->push_back(i);
            // The last waiter still holds its guard here, so the test can wake before the lock is
            // free. The reading task below takes the lock itself and so waits for that release.
            if (--*remaining == 0)
                all_done.set_value();
        });
    // With a single worker, the waiters could not even be queued if the
    // holder's waiting blocked the thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    holder_released->set_value();
    ASSERT_EQ(all_done.get_future().wait_for(test_support::busy_machine_budget), std::future_status::ready);
    std::promise<std::vector<int>> seen;
    // The temporary guard lives until the end of the full expression, so the vector is handed to
    // the promise while the lock is still held.
    runtime.spawn([slot, &seen]() -> asio::awaitable<void> { seen.set_value(*co_await slot->lock()); });
    EXPECT_EQ(seen.get_future().get(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(AsyncMutex, TryLockFailsWhileHeld) {
    desktop::AsyncMutex mutex;
    auto first = mutex.try_lock();
    EXPECT_TRUE(first.owns_lock());
    EXPECT_FALSE(mutex.try_lock().owns_lock());
    // This release unlocks, as the next try_lock shows. It differs from std::unique_lock::release,
    // which gives up the mutex without unlocking it.
    first.release();
    EXPECT_TRUE(mutex.try_lock().owns_lock());
}

TEST(AsyncRuntime, BlockingWorkResumesTheTask) {
    AsyncRuntime runtime({.workers = 1, .blocking = 1});
    std::promise<int> result;
    runtime.spawn([&]() -> asio::awaitable<void> {
        int value = co_await runtime.run_blocking([] { return 41; });
        result.set_value(value + 1);
    });
    EXPECT_EQ(result.get_future().get(), 42);
}

TEST(AsyncRuntime, ATaskFindsItsRuntimesBlockingPool) {
    AsyncRuntime runtime({.workers = 1, .blocking = 1});
    std::promise<std::pair<bool, bool>> result;
    runtime.spawn([&]() -> asio::awaitable<void> {
        auto worker = std::this_thread::get_id();
        // No runtime is named here, so the free function must find the pool through the task that
        // awaits it. The two thread ids show that the work left the worker and the coroutine came
        // back to it.
        auto ran_on = co_await desktop::run_blocking([] { return std::this_thread::get_id(); });
        result.set_value({ran_on != worker, std::this_thread::get_id() == worker});
    });
    auto [elsewhere, resumed_on_worker] = result.get_future().get();
    EXPECT_TRUE(elsewhere);
    EXPECT_TRUE(resumed_on_worker);

    // Outside a runtime the work runs in place.
    asio::io_context plain;
    std::optional<std::thread::id> in_place;
    asio::co_spawn(
        plain,
        [&]() -> asio::awaitable<void> {
            in_place = co_await desktop::run_blocking([] { return std::this_thread::get_id(); });
        },
        asio::detached);
    // run() executes the coroutine on the calling thread and returns once no work is left, so
    // in_place is set before it is compared.
    plain.run();
    EXPECT_EQ(in_place, std::this_thread::get_id());
}

} // namespace
