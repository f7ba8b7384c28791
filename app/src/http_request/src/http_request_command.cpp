/*
 * Carries out one HTTP request described by JSON arguments and answers with its status and body
 * text. prepare_request reads and checks the arguments before any network use, client_options
 * turns them and the settings into limits and connection checks, and http_request runs the
 * exchange on a client built for that call. Failures at each stage become refusals with their own
 * wording. Debug lines show the address only as loggable_url reduces it.
 */
#include "kerbwise/http_request_command.hpp"

#include "base/json/command_args.hpp"
#include "desktop/async_runtime.hpp"
#include "desktop/http_body_text.hpp"
#include "desktop/http_exchange.hpp"
#include "kerbwise/log.hpp"
#include "kerbwise/public_address.hpp"
#include "kerbwise/redirect_policy.hpp"

#include <array>
#include <curl/curl.h>
#include <map>
#include <memory>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace kerbwise {

namespace {

// Used both to register the command and in argument errors, so the two agree.
constexpr std::string_view command = "http_request";
constexpr std::string_view log_prefix = "http_request:";
// Upper case is required here, because the method is upper-cased before the lookup.
constexpr std::array<std::string_view, 5> supported_methods{"GET", "POST", "PUT", "PATCH", "DELETE"};

// Full Unicode upper-casing: "poﬆ" is POST, as the page's own text would be.
std::string unicode_upper(std::string_view text) {
    icu::UnicodeString upper =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    // The root locale keeps the result independent of the machine's language; Turkish rules, for
    // one, would turn "i" into a dotted capital.
    upper.toUpper(icu::Locale::getRoot());
    std::string out;
    upper.toUTF8String(out);
    return out;
}

} // namespace

std::string loggable_url(std::string_view url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    // The flag lets curl parse schemes it cannot transfer, so those addresses are stripped part by
    // part too.
    if (curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), CURLU_NON_SUPPORT_SCHEME) ==
        CURLUE_OK) {
        for (CURLUPart secret :
             {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS, CURLUPART_QUERY, CURLUPART_FRAGMENT})
            curl_url_set(parsed.get(), secret, nullptr, 0);
        // curl allocates this text, so it is copied and then released with curl_free.
        char* text = nullptr;
        if (curl_url_get(parsed.get(), CURLUPART_URL, &text, 0) == CURLUE_OK) {
            std::string shown(text);
            curl_free(text);
            return shown;
        }
    }
    // Not a URL curl reads: everything from the first "?" or "#" is left out.
    return std::string(url.substr(0, url.find_first_of("?#")));
}

namespace {

struct PreparedRequest {
    desktop::HttpRequest request;
    std::string shown_url;
    bool public_only = false;
};

// Reads the arguments in a fixed order and returns the first error. The url, method and headers
// are required; the body and publicOnly may be absent.
std::expected<PreparedRequest, std::string> prepare_request(const nlohmann::json& args) {
    auto url = base::json::read_command_arg<std::string>(args, command, "url");
    if (!url)
        return std::unexpected(url.error());
    auto method = base::json::read_command_arg<std::string>(args, command, "method");
    if (!method)
        return std::unexpected(method.error());
    // The map hands the headers on in name order, not in the order the page wrote them.
    auto headers = base::json::read_command_arg<std::map<std::string, std::string>>(args, command, "headers");
    if (!headers)
        return std::unexpected(headers.error());
    auto body = base::json::read_optional_command_arg<std::string>(args, command, "body");
    if (!body)
        return std::unexpected(body.error());
    auto public_only = base::json::read_optional_command_arg<bool>(args, command, "publicOnly");
    if (!public_only)
        return std::unexpected(public_only.error());

    // Taken before the url is moved into the request below. The line is logged ahead of the method
    // check, so refused methods show up as well, spelled as the page sent them.
    std::string shown_url = loggable_url(*url);
    shell_log.debug("{} {} {}", log_prefix, *method, shown_url);
    // The upper-cased form is what gets checked, sent and named in the error: "trace" is refused
    // as TRACE.
    std::string upper = unicode_upper(*method);
    if (std::find(supported_methods.begin(), supported_methods.end(), upper) == supported_methods.end())
        return std::unexpected("Unsupported HTTP method: " + upper);

    desktop::HttpRequest request{upper, std::move(*url), {}, std::move(*body)};
    for (auto& [name, value] : *headers)
        request.headers.emplace_back(name, value);
    return PreparedRequest{std::move(request), std::move(shown_url), public_only->value_or(false)};
}

desktop::HttpClientOptions client_options(const PreparedRequest& prepared,
                                          const HttpCommandSettings& settings) {
    // Both kinds of request start from the redirect checks; a public-only one adds to them and
    // does not replace them.
    desktop::HttpClientOptions options = redirect_checked_options();
    options.total_timeout = settings.total_time;
    options.max_body_bytes = settings.body_limit;
    // Has to follow the general limits, because it overwrites them. By default that means 20
    // seconds and 5 * 1024 * 1024 = 5242880 bytes.
    if (prepared.public_only) {
        options.connect_check = public_connection_check(settings.maker_server_base_url);
        options.total_timeout = settings.public_total_time;
        options.max_body_bytes = settings.public_body_limit;
    }
    return options;
}

} // namespace

// Arguments and settings are taken by value so that they live in the coroutine's frame; references
// could dangle once the caller has returned.
asio::awaitable<base::CommandResult> http_request(nlohmann::json args, HttpCommandSettings settings) {
    auto prepared = prepare_request(args);
    if (!prepared)
        co_return base::refuse(prepared.error());
    // Copied because the request is moved into the exchange, while the closing debug line still
    // needs the method.
    std::string method = prepared->request.method;
    // A client of its own: nothing of one call (connections, cookies) reaches the next.
    auto client = std::make_shared<const desktop::HttpClient>(client_options(*prepared, settings));
    auto exchange =
        desktop::async_exchange(client, std::move(prepared->request), desktop::BlockingPool::PageRequests);
    auto response = co_await std::move(exchange);
    // This covers exchanges that gave no response. A 404 or 500 is a response and goes back as an
    // ordinary answer with its status.
    if (!response)
        co_return base::refuse("HTTP request failed: " + response.error().message);
    // A status arrived but the body could not be read: the call is refused and no partial body is
    // passed on.
    if (response->body_error)
        co_return base::refuse("Failed to read response body: " + *response->body_error);
    HttpRequestAnswer answer{static_cast<std::uint16_t>(response->status), desktop::body_text(*response)};
    // The byte count is that of the converted text, which can differ from what was received.
    shell_log.debug("{} {} {} -> {} ({} bytes)", log_prefix, method, prepared->shown_url, answer.status,
                    answer.body.size());
    co_return base::answer(answer);
}

std::expected<void, std::string> provide_http_commands(AppCommandRouter& router,
                                                       HttpCommandSettings settings) {
    // The handler keeps the settings and gives each call its own copy, so it can run any number of
    // times.
    return router.provide(command, AsyncCommand([settings = std::move(settings)](nlohmann::json args) {
                              return http_request(std::move(args), settings);
                          }));
}

} // namespace kerbwise
