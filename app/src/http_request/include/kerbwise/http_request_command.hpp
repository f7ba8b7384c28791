#pragma once
// http_request: one HTTP request on the page's behalf, outside the web
// view's origin rules; every status is an answer. A new client per call,
// http and https only (redirects too, at most 10), headers as given. The
// address is the page's choice, so every exchange is bounded in time and
// size and runs on the runtime's pool for page requests.
//
// With `publicOnly` true (the web-page tool, whose addresses a language model
// chooses), every connection of the request and of its redirects goes only to
// a public address (the maker's server excepted), and the bounds are tighter.

#include "desktop/http_client.hpp"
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

struct HttpCommandSettings {
    // The maker's server: the one origin a public-only request may reach on any address.
    std::string maker_server_base_url;
    // Bounds of a public-only request.
    std::size_t public_body_limit = 5 * 1024 * 1024;
    std::chrono::milliseconds public_total_time{20'000};
    // Bounds of every other request.
    std::size_t body_limit = desktop::page_response_max_bytes;
    std::chrono::milliseconds total_time = desktop::page_request_deadline;
};

// The exchange itself runs on the page-request pool of the task's runtime.
asio::awaitable<base::CommandResult> http_request(nlohmann::json args, HttpCommandSettings settings);

// The address as the debug lines show it: without user, password, query or fragment.
std::string loggable_url(std::string_view url);

std::expected<void, std::string> provide_http_commands(AppCommandRouter& router,
                                                       HttpCommandSettings settings = {});

} // namespace kerbwise
