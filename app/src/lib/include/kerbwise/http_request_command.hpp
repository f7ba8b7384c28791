#pragma once
// http_request: one HTTP request on the page's behalf, outside the web
// view's origin rules; every status is an answer. A new client per call,
// http and https only (redirects too, at most 10), headers as given. The
// address is the page's (or its language model's) choice, so the exchange is
// bounded in time and size, and runs on the runtime's pool for page
// requests.

#include "kerbwise/command_router.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kerbwise {

struct HttpRequestAnswer {
    std::uint16_t status = 0;
    std::string body;
};

constexpr auto record_description(std::type_identity<HttpRequestAnswer>) {
    return base::json::record<HttpRequestAnswer>("HttpResponse",
                                                 base::json::field<&HttpRequestAnswer::status>("status"),
                                                 base::json::field<&HttpRequestAnswer::body>("body"));
}

struct HttpRequestLimits {
    std::chrono::milliseconds deadline = desktop::page_request_deadline;
    std::size_t max_body_bytes = desktop::page_response_max_bytes;
};

// The exchange itself runs on the page-request pool of the task's runtime.
asio::awaitable<base::CommandResult> http_request(nlohmann::json args, HttpRequestLimits limits = {});

// The address as the debug lines show it: without user, password, query or fragment.
std::string loggable_url(std::string_view url);

std::expected<void, std::string> provide_http_commands(AppCommandRouter& router,
                                                       HttpRequestLimits limits = {});

} // namespace kerbwise
