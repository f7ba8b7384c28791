/*
 * Runs three thread pools, for workers, blocking work and page requests. The worker pool carries a
 * service built with the other two, so they are reachable from it. The destructor calls shutdown,
 * and a second call returns at once.
 */
#include "desktop/async_runtime.hpp"

#include "base/log.hpp"

#include <algorithm>
#include <thread>

namespace desktop {

namespace {
inline constinit base::log::Target runtime_log{"desktop::runtime"};

AsyncRuntime::Threads default_threads() {
    // The core count may be reported as 0 when unknown, hence the floor: 0 gives 2 workers, 6
    // gives 6, 32 gives 8.
    std::size_t cores = std::max(2u, std::thread::hardware_concurrency());
    return {.workers = std::min<std::size_t>(cores, 8), .blocking = 8, .page_requests = 4};
}
} // namespace

AsyncRuntime::AsyncRuntime() : AsyncRuntime(default_threads()) {}

AsyncRuntime::AsyncRuntime(Threads threads)
    : m_workers(threads.workers), m_blocking(threads.blocking), m_page_requests(threads.page_requests) {
    asio::make_service<detail::BlockingPoolService>(m_workers, m_blocking, m_page_requests);
}

AsyncRuntime::~AsyncRuntime() {
    shutdown();
}

void AsyncRuntime::shutdown() {
    if (m_stopped)
        return;
    m_stopped = true;
    // All pools are told to stop before the first join, so they wind down side by side.
    m_workers.stop();
    m_blocking.stop();
    m_page_requests.stop();
    m_workers.join();
    m_blocking.join();
    m_page_requests.join();
}

void AsyncRuntime::report_escaped(std::exception_ptr error) {
    if (!error)
        return;
    try {
        // Rethrowing is how the exception behind the pointer becomes readable.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        runtime_log.error("A task ended with an exception: {}", e.what());
    } catch (...) {
        runtime_log.error("A task ended with an unknown exception");
    }
}

} // namespace desktop
