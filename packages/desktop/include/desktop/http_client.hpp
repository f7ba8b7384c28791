#pragma once
// A small blocking HTTP client over libcurl, limited to http and https. Every
// request has a connect time-out and a stall guard (a transfer slower than a
// byte a second for a minute is aborted), so one silent server never holds a
// caller for ever. Run it from the runtime's blocking pool.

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
    std::string url; // after redirects
    HttpHeaders headers;
    std::string body;

    std::optional<std::string_view> header(std::string_view name) const; // case-insensitive
};

// The final response's status line and headers, before its body.
struct HttpResponseHead {
    long status = 0;
    std::string url; // after redirects
    HttpHeaders headers;

    std::optional<std::string_view> header(std::string_view name) const; // case-insensitive
};

// Where a streamed response goes: its head once, then its body piece by piece
// as it arrives, never held whole. An error from either ends the transfer.
struct HttpBodySink {
    std::function<std::expected<void, std::string>(const HttpResponseHead& head)> on_head;
    std::function<std::expected<void, std::string>(std::string_view piece)> on_body;
};

struct HttpStreamError {
    enum class Stage {
        Request, // no response head arrived (connection, protocol, redirect refused)
        Body,    // the transfer broke off after the head
        Sink,    // the sink refused the head or a piece; message is its own text
    };
    Stage stage;
    std::string message;
};

struct HttpClientOptions {
    std::chrono::milliseconds connect_timeout{10'000};
    long stall_bytes_per_second = 1;
    std::chrono::seconds stall_period{60};
    // Redirects are followed here, not by libcurl, so that each target can be
    // checked; a client without a check does not follow them.
    int max_redirects = 10;
    std::function<std::expected<void, std::string>(std::string_view url)> redirect_check;
};

class HttpClient {
public:
    HttpClient() : HttpClient(HttpClientOptions{}) {}
    explicit HttpClient(HttpClientOptions options);

    // An HTTP status is an answer, not an error; errors are transport
    // failures and refused requests, as text.
    std::expected<HttpResponse, std::string> send(const HttpRequest& request) const;

    // The same request with the final response's body handed to `sink` as it
    // arrives (redirect bodies are skipped). Answers the head that the sink saw.
    std::expected<HttpResponseHead, HttpStreamError> stream(const HttpRequest& request, const HttpBodySink& sink) const;

    const HttpClientOptions& options() const { return m_options; }

    // Whether the HTTP library can make a request handle at all.
    static std::expected<void, std::string> available();

private:
    // The request and the redirects it is allowed to follow; with a sink the
    // final body goes there instead of into the answer.
    std::expected<HttpResponse, HttpStreamError> exchange(const HttpRequest& request, const HttpBodySink* sink) const;
    std::expected<HttpResponse, HttpStreamError> send_once(const HttpRequest& request, const HttpBodySink* sink) const;
    bool follows(long status, const HttpHeaders& headers) const;

    HttpClientOptions m_options;
};

// A header name must be an HTTP token; names and values carry no CR, LF or NUL.
std::expected<void, std::string> check_header(std::string_view name, std::string_view value);

} // namespace desktop
