#pragma once
// A small blocking HTTP client over libcurl, limited to http and https. Every
// request has a connect time-out and a stall guard (a transfer slower than a
// byte a second for a minute is aborted), so one silent server never holds a
// caller for ever. It adds no content type or other header of its own to what
// the caller gives (beyond those HTTP itself needs). Run it from the
// runtime's blocking pool.

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace desktop {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::optional<std::string> body;
};

struct HttpResponse {
    long status = 0;
    std::string url;          // after redirects
    std::string peer_address; // numeric address of the server that answered
    HttpHeaders headers;
    std::string body;

    std::optional<std::string_view> header(std::string_view name) const; // case-insensitive
};

struct HttpClientOptions {
    std::chrono::milliseconds connect_timeout{10'000};
    long stall_bytes_per_second = 1;
    std::chrono::seconds stall_period{60};
    // Redirects are followed here, not by libcurl, so that each target can be
    // checked; a client without a check does not follow them.
    int max_redirects = 10;
    std::function<std::expected<void, std::string>(std::string_view url)> redirect_check;
    // Asked once the connection of a redirected request stands, before the
    // request is sent: the address that answered the first request and the
    // address of this one (numeric IPv4 or IPv6 text).
    std::function<std::expected<void, std::string>(std::string_view first_peer, std::string_view peer)>
        redirect_peer_check = {};
};

// Why a request failed: before the response head arrived (the request could
// not be built, sent or answered), or while its body was being read.
struct HttpFailure {
    enum class Stage { Request, Body };
    Stage stage = Stage::Request;
    std::string message;
};

class HttpClient {
public:
    HttpClient() : HttpClient(HttpClientOptions{}) {}
    explicit HttpClient(HttpClientOptions options);

    // An HTTP status is an answer, not an error; errors are transport
    // failures and refused requests, as text.
    std::expected<HttpResponse, std::string> send(const HttpRequest& request) const;
    // The same, telling at which stage a request failed.
    std::expected<HttpResponse, HttpFailure> exchange(const HttpRequest& request) const;

    const HttpClientOptions& options() const { return m_options; }

    // Whether the HTTP library can make a request handle at all.
    static std::expected<void, std::string> available();

private:
    // `first_peer`: the address of the first request, when this one follows a redirect.
    std::expected<HttpResponse, HttpFailure> send_once(const HttpRequest& request,
                                                       std::optional<std::string_view> first_peer) const;

    HttpClientOptions m_options;
};

// A header name must be an HTTP token; names and values carry no CR, LF or NUL.
std::expected<void, std::string> check_header(std::string_view name, std::string_view value);

} // namespace desktop
