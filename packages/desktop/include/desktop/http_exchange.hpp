#pragma once
// An exchange of the HTTP client for a task: the request runs on the blocking
// pool of the task's runtime, and the task resumes with the answer. Locks the
// task holds stay held across it; no worker thread waits meanwhile.

#include "desktop/async_runtime.hpp"
#include "desktop/http_client.hpp"

#include <asio/awaitable.hpp>
#include <expected>
#include <memory>

namespace desktop {

asio::awaitable<std::expected<HttpResponse, HttpFailure>>
async_exchange(std::shared_ptr<const HttpClient> client, HttpRequest request,
               BlockingPool pool = BlockingPool::Shared);

} // namespace desktop
