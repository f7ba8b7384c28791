#pragma once
// The application's asynchronous runtime: a pool of worker threads that runs
// command tasks (C++20 coroutines on Asio), and a separate pool for blocking
// work (network requests, file scans) so that a slow request never occupies
// a worker that other tasks are waiting for.

#include <asio/any_io_executor.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include <cstddef>
#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

namespace desktop {

class AsyncRuntime {
public:
    struct Threads {
        std::size_t workers = 4;
        std::size_t blocking = 8;
    };

    AsyncRuntime();
    explicit AsyncRuntime(Threads threads);
    ~AsyncRuntime();
    AsyncRuntime(const AsyncRuntime&) = delete;
    AsyncRuntime& operator=(const AsyncRuntime&) = delete;

    asio::any_io_executor executor() { return m_workers.get_executor(); }

    // Starts a task that nobody awaits. An exception escaping it is logged.
    template <class Task>
    void spawn(Task&& task) {
        asio::co_spawn(m_workers, std::forward<Task>(task), [](std::exception_ptr error) { report_escaped(error); });
    }

    // Runs `work` on the blocking pool; the awaiting task resumes on its own
    // executor with the result.
    template <class Work>
    auto run_blocking(Work work) -> asio::awaitable<std::invoke_result_t<Work&>> {
        using Result = std::invoke_result_t<Work&>;
        return asio::async_initiate<decltype(asio::use_awaitable), void(Result)>(
            [this](auto handler, Work work) {
                asio::post(m_blocking, [work = std::move(work), handler = std::move(handler)]() mutable {
                    Result result = work();
                    auto executor = asio::get_associated_executor(handler);
                    asio::dispatch(executor, [handler = std::move(handler), result = std::move(result)]() mutable {
                        std::move(handler)(std::move(result));
                    });
                });
            },
            asio::use_awaitable, std::move(work));
    }

    // Runs `work` on the blocking pool without anyone awaiting it.
    template <class Work>
    void post_blocking(Work work) {
        asio::post(m_blocking, std::move(work));
    }

    // Stops both pools and waits for their threads. Tasks that are still
    // suspended are dropped; blocking work in progress is waited for.
    void shutdown();

private:
    static void report_escaped(std::exception_ptr error);

    asio::thread_pool m_workers;
    asio::thread_pool m_blocking;
    bool m_stopped = false;
};

} // namespace desktop
