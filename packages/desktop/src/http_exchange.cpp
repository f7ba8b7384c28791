#include "desktop/http_exchange.hpp"

#include "desktop/async_runtime.hpp"

namespace desktop {

// Not a coroutine itself: the work owns the client and the request.
asio::awaitable<std::expected<HttpResponse, HttpFailure>>
async_exchange(std::shared_ptr<const HttpClient> client, HttpRequest request, BlockingPool pool) {
    return run_blocking(
        [client = std::move(client), request = std::move(request)] { return client->exchange(request); },
        pool);
}

} // namespace desktop
