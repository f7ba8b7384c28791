/*
 * Performs HTTP requests for a page, limited to addresses the configured scope allows. setup()
 * builds the scope and a client that share it, so the first address and later redirects are judged
 * by the same rules. handle() validates the arguments and the address at once, then moves the
 * request to a blocking pool, where the response is turned into JSON and sent through the call's
 * responder.
 */
#include "desktop/plugins/http_plugin.hpp"

#include "base/json/command_args.hpp"
#include "base/text.hpp"
#include "desktop/app.hpp"
#include "desktop/http_client.hpp"

#include <array>
#include <map>

namespace desktop {

namespace {

constexpr std::array<std::string_view, 5> http_commands{"fetch", "fetch_send", "fetch_read_body",
                                                        "fetch_cancel", "fetch_cancel_body"};

// What the page receives for a completed fetch. Header names are stored in lower case, so two
// spellings of one name share an entry and the later value stays.
struct FetchAnswer {
    long status = 0;
    std::string url;
    std::map<std::string, std::string> headers;
    std::string body;
};

std::string answer_text(const FetchAnswer& answer) {
    nlohmann::json headers = nlohmann::json::object();
    for (const auto& [name, value] : answer.headers)
        headers[name] = value;
    std::string body;
    // Response bytes may be in any encoding, and dump() throws on invalid UTF-8, so the body is
    // made valid text first. Binary content does not come through unchanged.
    base::text::append_utf8_lossy(body, answer.body);
    return nlohmann::json{
        {"status", answer.status}, {"url", answer.url}, {"headers", headers}, {"body", body}}
        .dump();
}

// Collects the arguments into a request, stopping at the first bad one. Just the url is required:
// the method defaults to GET, and a missing body stays absent instead of becoming an empty string.
std::expected<HttpRequest, std::string> read_request(const CommandCall& call) {
    HttpRequest request;
    auto url = base::json::read_command_arg<std::string>(call.args, call.name, "url");
    if (!url)
        return std::unexpected(url.error());
    request.url = *url;
    auto method = base::json::read_optional_command_arg<std::string>(call.args, call.name, "method");
    if (!method)
        return std::unexpected(method.error());
    request.method = method->value_or("GET");
    // Upper-cases ASCII letters alone, so "post" becomes "POST" ('p' is 112 - 97 + 65 = 80, 'P')
    // and other characters are kept.
    for (char& c : request.method)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    auto headers = base::json::read_optional_command_arg<nlohmann::json>(call.args, call.name, "headers");
    if (!headers)
        return std::unexpected(headers.error());
    if (*headers) {
        // Headers have to be an object of strings. A list of pairs is refused, and so is
        // {"X-Count": 3}, because numbers are not converted.
        if (!(*headers)->is_object())
            return std::unexpected(base::json::invalid_args_message(call.name, "headers", "expected a map"));
        for (const auto& [name, value] : (*headers)->items()) {
            if (!value.is_string())
                return std::unexpected(
                    base::json::invalid_args_message(call.name, "headers", "header values must be strings"));
            request.headers.emplace_back(name, value.get<std::string>());
        }
    }
    auto body = base::json::read_optional_command_arg<std::string>(call.args, call.name, "body");
    if (!body)
        return std::unexpected(body.error());
    request.body = *body;
    return request;
}

} // namespace

HttpPlugin::HttpPlugin() = default;
HttpPlugin::~HttpPlugin() = default;

// Entries of the scope that are not strings are skipped, while a pattern that UrlScope cannot
// accept fails the setup.
std::expected<void, std::string> HttpPlugin::setup(App& app) {
    std::vector<std::string> patterns;
    const nlohmann::json& settings = app.context().config.plugins;
    if (auto found = settings.find("http"); found != settings.end() && found->contains("scope"))
        for (const auto& pattern : (*found)["scope"])
            if (pattern.is_string())
                patterns.push_back(pattern.get<std::string>());
    auto scope = UrlScope::from_patterns(patterns);
    if (!scope)
        return std::unexpected(scope.error());
    m_scope = std::make_shared<UrlScope>(std::move(*scope));
    HttpClientOptions options;
    options.total_timeout = page_request_deadline;
    options.max_body_bytes = page_response_max_bytes;
    // The lambda holds its own share of the scope, which keeps it alive as long as the client.
    // Without this check an allowed address could redirect to one outside the scope.
    options.redirect_check = [scope = m_scope](std::string_view url) { return scope->check(url); };
    m_client = std::make_shared<HttpClient>(std::move(options));
    return {};
}

bool HttpPlugin::handle(App& app, CommandCall& call) {
    if (call.name != "fetch")
        return false;
    auto request = read_request(call);
    if (!request) {
        call.respond(base::refuse(request.error()));
        return true;
    }
    if (auto allowed = m_scope->check(request->url); !allowed) {
        call.respond(base::refuse(allowed.error()));
        return true;
    }
    // The task outlives this call, so it owns the request and shares the client and responder
    // rather than referring to call or this.
    auto fetch = [client = m_client, request = std::move(*request), responder = call.responder] {
        responder.respond(run_guarded("fetch", [&]() -> base::CommandResult {
            auto response = client->send(request);
            // Refusal is for requests that got no response. A status such as 404 is a normal
            // answer, which the page judges by its status field.
            if (!response)
                return base::refuse(response.error());
            FetchAnswer answer{response->status, response->url, {}, std::move(response->body)};
            for (const auto& [name, value] : response->headers)
                answer.headers[base::text::ascii_lower(name)] = value;
            return answer_text(answer);
        }));
    };
    app.runtime().post_blocking(std::move(fetch), BlockingPool::PageRequests);
    return true;
}

std::optional<PermissionManifest> HttpPlugin::permissions() const {
    return PermissionManifest::for_commands("http", http_commands);
}

} // namespace desktop
