#pragma once
// A small blocking HTTP client over libcurl, limited to http and https. Every
// request has a connect time-out and a stall guard (a transfer slower than a
// byte a second for a minute is aborted), so one silent server never holds a
// caller for ever; a client may also bound the whole exchange in time and a
// body held in memory in size. A client keeps its connections open for its
// next request, like any HTTP client, and adds no content type or other
// header of its own to a body the caller gives (beyond those HTTP itself
// needs). It uses the proxy the environment names (proxy_environment.hpp).
// Run it from the runtime's blocking pool.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace desktop {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// One part of a multipart/form-data body (RFC 7578).
struct HttpFormPart {
    std::string name;
    std::string data;
    std::optional<std::string> file_name;
    std::optional<std::string> content_type;
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    HttpHeaders headers;
    std::optional<std::string> body;
    // When not empty, the body is this form, with a fresh random boundary and
    // its own Content-Type; `body` is then not sent.
    std::vector<HttpFormPart> form{};
};

struct HttpResponse {
    long status = 0;
    std::string url;          // after redirects
    std::string peer_address; // numeric address of the server that answered (a proxy's, through one)
    bool through_proxy = false;
    HttpHeaders headers;
    std::string body;
    // The head arrived but the body did not come whole (the connection broke
    // or stalled): what the client says about it. `body` holds what came.
    std::optional<std::string> body_error{};

    std::optional<std::string_view> header(std::string_view name) const; // case-insensitive
};

enum class HttpFailureKind {
    Refused,     // the request itself is not acceptable (header, method); nothing was sent
    NoResponse,  // no response head: no connection, refused, broken or stalled before the head
    SinkRefused, // a body sink refused the head or a piece; the message is the sink's own
};

struct HttpFailure {
    HttpFailureKind kind;
    std::string message;
};

// Where a response's body goes instead of into memory: the final response's
// head once (a redirect that is followed never reaches it), then each piece of
// the body as it arrives. An error from either ends the transfer.
struct HttpBodySink {
    std::function<std::expected<void, std::string>(const HttpResponse& head)> on_head;
    std::function<std::expected<void, std::string>(std::string_view piece)> on_body;
};

// The bounds of the requests a page sends to addresses of its choice (its
// fetch command and the HTTP plugin), and of the update check.
inline constexpr std::chrono::seconds page_request_deadline{60};
inline constexpr std::size_t page_response_max_bytes = 32 * 1024 * 1024;

struct HttpClientOptions {
    std::chrono::milliseconds connect_timeout{10'000};
    long stall_bytes_per_second = 1;
    std::chrono::seconds stall_period{60};
    // The longest one exchange may take, redirects included, however
    // steadily the server sends ("the request did not complete within N
    // ms"); 0: no limit.
    std::chrono::milliseconds total_timeout{0};
    // The most decoded bytes a body held in memory may have (every body of
    // the exchange counts, redirects' too); past it the transfer stops with
    // "response larger than N bytes". A body streamed to a sink is the sink's
    // to bound.
    std::optional<std::size_t> max_body_bytes = std::nullopt;
    // Redirects are followed here, not by libcurl, so that each target can be
    // checked; a client without a check does not follow them.
    int max_redirects = 10;
    std::function<std::expected<void, std::string>(std::string_view url)> redirect_check;
    // Asked for a redirected request before it is sent: the address that
    // answered the first request and the address of this one (numeric IPv4
    // or IPv6 text), once its connection stands. Through a proxy, which is
    // the peer of every request, the hosts' own addresses are asked instead:
    // the first host's as resolved (empty when it does not resolve) and every
    // address the target's host resolves to.
    std::function<std::expected<void, std::string>(std::string_view first_peer, std::string_view peer)>
        redirect_peer_check = {};
    // Asked before every connection is opened (each address tried, each
    // redirect) with the request's address and the numeric address the
    // connection is about to go to; the connection goes to that address and
    // no other. A refusal ends the request before anything is sent. Set, the
    // request also goes through no proxy, whose address would be the one checked.
    std::function<std::expected<void, std::string>(std::string_view url, std::string_view address)>
        connect_check = {};

    // The time-outs above, and redirects followed to any http or https address.
    static HttpClientOptions following_redirects();
};

class HttpClient {
  public:
    HttpClient() : HttpClient(HttpClientOptions{}) {}
    explicit HttpClient(HttpClientOptions options);

    // An HTTP status is an answer, not an error; errors are transport
    // failures (a body cut off included) and refused requests, as text.
    std::expected<HttpResponse, std::string> send(const HttpRequest& request) const;

    // The same exchange with its stages told apart: a refused request, no
    // response head, or a head whose body broke off (`body_error`).
    std::expected<HttpResponse, HttpFailure> exchange(const HttpRequest& request) const;

    // The same exchange with the final body handed to `sink` as it arrives
    // (large downloads); the answer's `body` stays empty.
    std::expected<HttpResponse, HttpFailure> exchange(const HttpRequest& request,
                                                      const HttpBodySink& sink) const;

    const HttpClientOptions& options() const { return m_options; }

    // Whether the HTTP library can make a request handle at all.
    static std::expected<void, std::string> available();

  private:
    struct KeptHandle;
    using Clock = std::chrono::steady_clock;

    std::expected<HttpResponse, HttpFailure> follow(const HttpRequest& request,
                                                    const HttpBodySink* sink) const;
    // `first_peer`: the address of the first request, when this one follows a redirect.
    std::expected<HttpResponse, HttpFailure> send_once(const HttpRequest& request, const HttpBodySink* sink,
                                                       std::optional<std::string_view> first_peer,
                                                       std::optional<Clock::time_point> deadline) const;
    // Whether a response with this head is a redirect this client follows.
    bool follows(long status, const HttpHeaders& headers) const;

    HttpClientOptions m_options;
    // One request handle whose open connections the next request reuses; a
    // request made while it is busy gets a handle of its own.
    std::shared_ptr<KeptHandle> m_kept;
};

// A header name must be an HTTP token; names and values carry no CR, LF or NUL.
std::expected<void, std::string> check_header(std::string_view name, std::string_view value);

// What of a request's headers goes on to another origin after a redirect:
// only those that carry nothing of the sender (Accept, Accept-Language,
// User-Agent), and Content-Type while a body is still sent.
void keep_headers_for_another_origin(HttpHeaders& headers, bool body_sent);

// "response larger than N bytes"
std::string response_too_large_message(std::size_t limit);

} // namespace desktop
