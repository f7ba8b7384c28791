#pragma once
// The application's asynchronous runtime: a pool of worker threads that runs
// command tasks (C++20 coroutines on Asio), and separate pools for blocking
// work (network requests, file scans) so that a slow request never occupies
// a worker that other tasks are waiting for. The requests a page sends to
// addresses of its choice have a smaller pool of their own: however many of
// them trickle, downloads, update checks and the other commands' requests
// never wait behind them.

#include <asio/any_io_executor.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/dispatch.hpp>
#include <asio/execution_context.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace desktop {

enum class BlockingPool {
    Shared,       // everything blocking: the application's own requests, files, downloads
    PageRequests, // requests to addresses a page chose (its fetch function, its HTTP plugin)
};

namespace detail {

// Runs `work` on `pool`; the awaiting task resumes on its own executor with
// the result, or with the exception `work` threw (memory exhausted
// included), rethrown in the task.
template <class Work>
auto run_on_pool(asio::thread_pool& pool, Work work) -> asio::awaitable<std::invoke_result_t<Work&>> {
    using Result = std::invoke_result_t<Work&>;
    std::optional<Result> result =
        co_await asio::async_initiate<decltype(asio::use_awaitable),
                                      void(std::exception_ptr, std::optional<Result>)>(
            [&pool](auto handler, Work work) {
                asio::post(pool, [work = std::move(work), handler = std::move(handler)]() mutable {
                    std::exception_ptr error;
                    std::optional<Result> result;
                    try {
                        result.emplace(work());
                    } catch (...) {
                        error = std::current_exception();
                    }
                    auto executor = asio::get_associated_executor(handler);
                    asio::dispatch(executor, [handler = std::move(handler), error,
                                              result = std::move(result)]() mutable {
                        std::move(handler)(error, std::move(result));
                    });
                });
            },
            asio::use_awaitable, std::move(work));
    co_return std::move(*result);
}

// Lets a task find the blocking pools of the runtime whose worker runs it.
class BlockingPoolService : public asio::execution_context::service {
  public:
    using key_type = BlockingPoolService;
    inline static asio::execution_context::id id;

    explicit BlockingPoolService(asio::execution_context& workers)
        : asio::execution_context::service(workers) {}
    BlockingPoolService(asio::execution_context& workers, asio::thread_pool& shared,
                        asio::thread_pool& page_requests)
        : asio::execution_context::service(workers), m_shared(&shared), m_page_requests(&page_requests) {}
    asio::thread_pool* pool(BlockingPool which) {
        return which == BlockingPool::Shared ? m_shared : m_page_requests;
    }

  private:
    void shutdown() override {}
    asio::thread_pool* m_shared = nullptr;
    asio::thread_pool* m_page_requests = nullptr;
};

} // namespace detail

class AsyncRuntime {
  public:
    struct Threads {
        std::size_t workers = 4;
        std::size_t blocking = 8;
        std::size_t page_requests = 4;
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
        asio::co_spawn(m_workers, std::forward<Task>(task),
                       [](std::exception_ptr error) { report_escaped(error); });
    }
    // The same on an executor of this runtime's workers (a strand of them).
    template <class Executor, class Task>
    void spawn_on(const Executor& executor, Task&& task) {
        asio::co_spawn(executor, std::forward<Task>(task),
                       [](std::exception_ptr error) { report_escaped(error); });
    }

    // Runs `work` on a blocking pool; the awaiting task resumes on its own
    // executor with the result (or the exception it threw).
    template <class Work>
    auto run_blocking(Work work, BlockingPool which = BlockingPool::Shared)
        -> asio::awaitable<std::invoke_result_t<Work&>> {
        return detail::run_on_pool(pool(which), std::move(work));
    }

    // Runs `work` on a blocking pool without anyone awaiting it. An exception
    // escaping it is logged.
    template <class Work>
    void post_blocking(Work work, BlockingPool which = BlockingPool::Shared) {
        asio::post(pool(which), [work = std::move(work)]() mutable {
            try {
                work();
            } catch (...) {
                report_escaped(std::current_exception());
            }
        });
    }

    // Stops both pools and waits for their threads. Tasks that are still
    // suspended are dropped; blocking work in progress is waited for.
    void shutdown();

  private:
    static void report_escaped(std::exception_ptr error);
    asio::thread_pool& pool(BlockingPool which) {
        return which == BlockingPool::Shared ? m_blocking : m_page_requests;
    }

    asio::thread_pool m_workers;
    asio::thread_pool m_blocking;
    asio::thread_pool m_page_requests;
    bool m_stopped = false;
};

// Runs `work` on a blocking pool of the runtime that runs the calling task,
// for a task that has no reference to its runtime (an application command's
// body). A task of any other executor runs the work in place.
template <class Work>
auto run_blocking(Work work, BlockingPool which = BlockingPool::Shared)
    -> asio::awaitable<std::invoke_result_t<Work&>> {
    auto executor = co_await asio::this_coro::executor;
    auto& context = asio::query(executor, asio::execution::context);
    asio::thread_pool* pool = nullptr;
    if (asio::has_service<detail::BlockingPoolService>(context))
        pool = asio::use_service<detail::BlockingPoolService>(context).pool(which);
    if (!pool)
        co_return work();
    co_return co_await detail::run_on_pool(*pool, std::move(work));
}

} // namespace desktop
