#pragma once
// http_request: one HTTP request on the page's behalf, outside the web
// view's origin rules; every status is an answer. A new client per call,
// http and https only (redirects too, at most 10), headers as given.
//
// With `publicOnly` true (the web-page tool, whose addresses a language model
// chooses), every connection of the request and of its redirects goes only to
// a public address (the maker's server excepted), and the body and the time
// are bounded.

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
};

// The exchange itself runs on the blocking pool of the task's runtime.
asio::awaitable<base::CommandResult> http_request(nlohmann::json args, HttpCommandSettings settings);

// The address as the debug lines show it: without user, password, query or fragment.
std::string loggable_url(std::string_view url);

std::expected<void, std::string> provide_http_commands(AppCommandRouter& router,
                                                       HttpCommandSettings settings = {});

} // namespace kerbwise
