#include "desktop/http_exchange.hpp"

#include "desktop/async_runtime.hpp"

namespace desktop {

asio::awaitable<std::expected<HttpResponse, HttpFailure>> async_exchange(std::shared_ptr<const HttpClient> client,
                                                                         HttpRequest request) {
    co_return co_await run_blocking(
        [client = std::move(client), request = std::move(request)] { return client->exchange(request); });
}

} // namespace desktop
