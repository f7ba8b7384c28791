/*
 * Sends HTTP requests through libcurl and follows redirects itself, one hop at a time. The send
 * and exchange calls lead to follow, which runs send_once for each hop, applies the caller's
 * redirect and peer checks and rewrites the request for the next hop. send_once validates the
 * request, sets up a handle and lets on_header and on_body fill a Received, or feed the caller's
 * sink, during the transfer. Callbacks cannot pass a message through libcurl, so they leave their
 * reason in a struct that send_once reads afterwards. One kept handle, guarded by a mutex, is
 * reused between requests.
 */
#include "desktop/http_client.hpp"

#include "base/text.hpp"
#include "desktop/proxy_environment.hpp"
#include "desktop/url_scope.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <charconv>
#include <curl/curl.h>
#include <fmt/format.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace desktop {

namespace {

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// The function-local static runs curl_global_init once, even when several threads arrive together.
// Both the constructor and available() come through here before they create a handle.
void ensure_curl() {
    static CurlGlobal global;
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

// The characters HTTP allows in a token, used for methods and header names. Setting bit 0x20 folds
// upper case onto lower: 'A' (0x41) becomes 0x61, while '@' (0x40) becomes 0x60, just below 'a',
// and is turned down.
bool is_token_char(unsigned char c) {
    if (c >= '0' && c <= '9')
        return true;
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// The first match wins when a name is repeated. The view points into headers, so it holds only
// while that list stays unchanged.
std::optional<std::string_view> find_header(const HttpHeaders& headers, std::string_view name) {
    std::string wanted = base::text::ascii_lower(name);
    for (const auto& [key, value] : headers)
        if (base::text::ascii_lower(key) == wanted)
            return value;
    return std::nullopt;
}

struct Received {
    std::string body;
    // The bound of a body held in memory, and whether a body went past it.
    std::optional<std::size_t> max_body_bytes;
    bool too_large = false;
    HttpHeaders headers;
    long head_status = 0;
    bool head_complete = false; // the final response's head ended
    // A streamed body: the sink, whether this response's body goes to it
    // (not a redirect that is followed), and its refusal.
    const HttpBodySink* sink = nullptr;
    std::function<bool(long, const HttpHeaders&)> follows;
    std::string url;
    bool body_to_sink = false;
    std::optional<std::string> sink_refusal;

    // False when the sink refuses the head.
    bool head_ended() {
        // From here on a failed transfer counts as a broken body, not as a missing response:
        // send_once decides by this flag.
        head_complete = true;
        if (!sink || follows(head_status, headers))
            return true;
        body_to_sink = true;
        HttpResponse head;
        head.status = head_status;
        head.url = url;
        head.headers = headers;
        auto taken = sink->on_head(head);
        if (!taken)
            sink_refusal = std::move(taken).error();
        return taken.has_value();
    }
};

// Returning anything but the piece's size makes libcurl stop the transfer with an error, which is
// how both the size limit and a refusing sink end it.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* received = static_cast<Received*>(user);
    std::string_view piece(data, size * count);
    if (!received->sink) {
        // The subtraction cannot wrap, because a piece is appended only when it fits, so body
        // never exceeds the limit. With a limit of 10 and 8 bytes held, a piece of 3 is more than
        // the 2 left: the transfer stops and the 8 bytes stay. A sink gets its pieces without this
        // limit.
        if (received->max_body_bytes && piece.size() > *received->max_body_bytes - received->body.size()) {
            received->too_large = true;
            return 0;
        }
        received->body.append(piece);
    } else if (received->body_to_sink) {
        if (auto taken = received->sink->on_body(piece); !taken) {
            received->sink_refusal = std::move(taken).error();
            return 0;
        }
    } // else the body of a redirect that is followed
    return piece.size();
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* received = static_cast<Received*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        received->headers.clear(); // a new response (after 100 Continue)
        auto space = line.find(' ');
        // "HTTP/1.1 200 OK" gives 200. A status that cannot be parsed stays 0, which is below 200,
        // so the blank line after it does not end the head.
        received->head_status = 0;
        if (space != std::string_view::npos)
            std::from_chars(line.data() + space + 1, line.data() + line.size(), received->head_status);
        return size * count;
    }
    if (line == "\r\n" || line == "\n") {
        if (received->head_status >= 200 && !received->head_ended()) // not an interim 1xx head
            return 0;
        return size * count;
    }
    auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return size * count;
    auto trim = [](std::string_view text) {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        while (!text.empty() &&
               (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '\t'))
            text.remove_suffix(1);
        return text;
    };
    received->headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                   std::string(trim(line.substr(colon + 1))));
    return size * count;
}

struct PeerCheck {
    std::string_view first_peer;
    const HttpClientOptions* options;
    std::optional<std::string> refused;
};

// libcurl calls this once the connection is up but before it sends the request, so a refused peer
// receives neither the headers nor the body.
int on_connected(void* user, char* peer, char*, int, int) {
    auto* check = static_cast<PeerCheck*>(user);
    auto allowed = check->options->redirect_peer_check(check->first_peer, peer ? peer : "");
    if (allowed)
        return CURL_PREREQFUNC_OK;
    check->refused = std::move(allowed.error());
    return CURL_PREREQFUNC_ABORT;
}

// Opens the socket of each connection libcurl is about to make, once the
// address it goes to has passed the check.
struct ConnectCheck {
    const std::string* url;
    const HttpClientOptions* options;
    std::optional<std::string> refused;
};

std::optional<std::string> numeric_address(const curl_sockaddr& address) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* bytes = nullptr;
    if (address.family == AF_INET)
        bytes = &reinterpret_cast<const sockaddr_in*>(&address.addr)->sin_addr;
    else if (address.family == AF_INET6)
        bytes = &reinterpret_cast<const sockaddr_in6*>(&address.addr)->sin6_addr;
    if (!bytes || !inet_ntop(address.family, bytes, text, sizeof text))
        return std::nullopt;
    return std::string(text);
}

// Runs for each address libcurl tries to connect to. libcurl sees a bad socket as an ordinary
// connection failure, so the real reason is kept in refused.
curl_socket_t open_checked_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
    auto* check = static_cast<ConnectCheck*>(user);
    // Once one address of the request was refused the request fails as a whole,
    // also when another address would have answered.
    if (check->refused)
        return CURL_SOCKET_BAD;
    auto numeric = numeric_address(*address);
    if (purpose != CURLSOCKTYPE_IPCXN || !numeric) {
        check->refused = "refused to open a connection that is not to an IP address";
        return CURL_SOCKET_BAD;
    }
    if (auto allowed = check->options->connect_check(*check->url, *numeric); !allowed) {
        check->refused = std::move(allowed.error());
        return CURL_SOCKET_BAD;
    }
    // SOCK_CLOEXEC keeps programs that this process starts from inheriting the socket.
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

HttpFailure refused(std::string message) {
    return HttpFailure{HttpFailureKind::Refused, std::move(message)};
}
HttpFailure no_response(std::string message) {
    return HttpFailure{HttpFailureKind::NoResponse, std::move(message)};
}

// The proxy a request goes through: the environment's, unless the client
// checks each connection's own address (a proxy's would be the one checked).
std::optional<std::string> proxy_of(const HttpClientOptions& options, std::string_view url) {
    if (options.connect_check)
        return std::nullopt;
    return environment_proxy_for(url);
}

bool is_content_type(const std::pair<std::string, std::string>& header) {
    return base::text::ascii_lower(header.first) == "content-type";
}

// The numeric addresses a URL's host resolves to (an address given as the
// host is its own); none when it does not resolve.
std::vector<std::string> resolved_addresses(std::string_view url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    char* host = nullptr;
    if (curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK ||
        curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK)
        return {};
    std::string name(host);
    curl_free(host);
    // An IPv6 host comes out of the URL in brackets, which getaddrinfo does not accept: "[::1]"
    // becomes "::1".
    if (name.size() > 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0)
        return {};
    std::vector<std::string> addresses;
    for (addrinfo* entry = found; entry; entry = entry->ai_next) {
        std::array<char, NI_MAXHOST> text{};
        if (::getnameinfo(entry->ai_addr, entry->ai_addrlen, text.data(), text.size(), nullptr, 0,
                          NI_NUMERICHOST) == 0)
            addresses.emplace_back(text.data());
    }
    ::freeaddrinfo(found);
    return addresses;
}

// Names, file names and content types go to libcurl as C strings, where a NUL would cut them
// short, and they end up in the part's header lines, where CR or LF has no place. A part's data is
// passed with its length and needs no such check. The explicit 3 makes the NUL part of the search
// set.
std::expected<void, std::string> check_form_text(std::string_view what, std::string_view text) {
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return std::unexpected(fmt::format("invalid form part {}", what));
    return {};
}

} // namespace

// The mutex is held for a whole transfer, because an easy handle must not be used by two threads
// at once.
struct HttpClient::KeptHandle {
    std::mutex busy;
    std::unique_ptr<CURL, EasyDeleter> easy;
};

// An empty redirect_check means that redirects are not followed, so this sets one that accepts any
// target. max_redirects still applies.
HttpClientOptions HttpClientOptions::following_redirects() {
    HttpClientOptions options;
    options.redirect_check = [](std::string_view) -> std::expected<void, std::string> { return {}; };
    return options;
}

std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
    return find_header(headers, name);
}

// Works from a list of names to keep, so a header that is not on it, such as Authorization, Cookie
// or one the caller made up, does not reach the new origin. Content-Type stays while a body still
// goes along, since it describes that body.
void keep_headers_for_another_origin(HttpHeaders& headers, bool body_sent) {
    std::erase_if(headers, [body_sent](const auto& header) {
        auto name = base::text::ascii_lower(header.first);
        bool harmless = name == "accept" || name == "accept-language" || name == "user-agent";
        return !harmless && !(body_sent && name == "content-type");
    });
}

std::string response_too_large_message(std::size_t limit) {
    return fmt::format("response larger than {} bytes", limit);
}

// An empty value is valid. CR or LF would start another header line, and a NUL would cut the line
// short, as send_once passes it as a C string.
std::expected<void, std::string> check_header(std::string_view name, std::string_view value) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return is_token_char(c); }))
        return std::unexpected(fmt::format("invalid header name {}", base::text::quoted(name)));
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return std::unexpected(fmt::format("invalid value for header {}", name));
    return {};
}

std::expected<void, std::string> HttpClient::available() {
    ensure_curl();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy)
        return std::unexpected(std::string("libcurl cannot create a request handle"));
    return {};
}

HttpClient::HttpClient(HttpClientOptions options)
    : m_options(std::move(options)), m_kept(std::make_shared<KeptHandle>()) {
    ensure_curl();
    // When this fails the kept handle stays null, and send_once makes a new one for each request.
    m_kept->easy.reset(curl_easy_init());
}

// Turns a response whose body broke off into a plain error, so the caller never gets a partial
// body. exchange returns the same response with body_error set instead.
std::expected<HttpResponse, std::string> HttpClient::send(const HttpRequest& request) const {
    auto response = exchange(request);
    if (!response)
        return std::unexpected(std::move(response.error().message));
    if (response->body_error)
        return std::unexpected(std::move(*response->body_error));
    return std::move(*response);
}

std::expected<HttpResponse, HttpFailure> HttpClient::exchange(const HttpRequest& request) const {
    return follow(request, nullptr);
}

std::expected<HttpResponse, HttpFailure> HttpClient::exchange(const HttpRequest& request,
                                                              const HttpBodySink& sink) const {
    return follow(request, &sink);
}

// Asked twice for a response: by Received when its head ends, and by follow after the transfer.
// Both need the same answer, or the body of a followed redirect would reach the sink.
bool HttpClient::follows(long status, const HttpHeaders& headers) const {
    bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    return redirect && m_options.redirect_check && find_header(headers, "location");
}

std::expected<HttpResponse, HttpFailure> HttpClient::follow(const HttpRequest& request,
                                                            const HttpBodySink* sink) const {
    // One deadline covers all hops, so a chain of redirects cannot stretch it. A total_timeout of
    // zero sets none.
    std::optional<Clock::time_point> deadline;
    if (m_options.total_timeout.count() > 0)
        deadline = Clock::now() + m_options.total_timeout;
    HttpRequest current = request;
    std::string first_peer;
    for (int redirects = 0;; ++redirects) {
        std::optional<std::string_view> peer_to_check;
        if (redirects > 0 && m_options.redirect_peer_check) {
            if (!proxy_of(m_options, current.url)) {
                // On a direct connection the address is known once libcurl has connected, so
                // on_connected does the check.
                peer_to_check = first_peer;
            } else {
                // The proxy is the peer of every request: the target's own
                // addresses are what the check needs.
                auto addresses = resolved_addresses(current.url);
                // Without an address there is nothing to check, so the hop is refused rather than
                // left to the proxy.
                if (addresses.empty())
                    return std::unexpected(
                        refused(fmt::format("redirect to {} refused: its host does not resolve",
                                            base::text::quoted(current.url))));
                // Every address has to pass, because the proxy may connect to any of them.
                for (const auto& address : addresses)
                    if (auto allowed = m_options.redirect_peer_check(first_peer, address); !allowed)
                        return std::unexpected(refused(std::move(allowed).error()));
            }
        }
        auto response = send_once(current, sink, peer_to_check, deadline);
        if (!response || response->body_error) // a redirect cut short (too large, too late) ends here too
            return response;
        if (redirects == 0) {
            if (!response->through_proxy) {
                first_peer = response->peer_address;
            } else {
                // The peer was the proxy, which says nothing about the target, so the first
                // address its host resolves to is used, or an empty string when there is none.
                auto addresses = resolved_addresses(current.url);
                first_peer = addresses.empty() ? std::string() : addresses.front();
            }
        }
        if (!follows(response->status, response->headers))
            return response;
        auto location = response->header("location");
        // With max_redirects at 3, the responses to requests 0, 1 and 2 may redirect; a redirect
        // in answer to request 3 is the fourth and fails here. With 0, the first one fails.
        if (redirects >= m_options.max_redirects)
            return std::unexpected(
                no_response(fmt::format("too many redirects (more than {})", m_options.max_redirects)));
        // Resolve the target against the address that answered.
        std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> target(curl_url(), curl_url_cleanup);
        char* resolved = nullptr;
        // The second curl_url_set resolves a relative location against the URL set before it:
        // "../z" on the path "/x/y" gives "/z".
        if (curl_url_set(target.get(), CURLUPART_URL, response->url.c_str(), 0) != CURLUE_OK ||
            curl_url_set(target.get(), CURLUPART_URL, std::string(*location).c_str(), 0) != CURLUE_OK ||
            curl_url_get(target.get(), CURLUPART_URL, &resolved, 0) != CURLUE_OK)
            return std::unexpected(
                no_response(fmt::format("invalid redirect target {}", base::text::quoted(*location))));
        std::string next(resolved);
        curl_free(resolved);
        if (auto allowed = m_options.redirect_check(next); !allowed)
            return std::unexpected(no_response(allowed.error()));
        // These cases go on as a GET without a body. A 307 or 308 repeats the method and the body,
        // and so does a 301 or 302 for a method other than POST, such as PUT.
        if (response->status == 303 ||
            ((response->status == 301 || response->status == 302) && current.method == "POST")) {
            current.method = "GET";
            current.body.reset();
            current.form.clear();
            std::erase_if(current.headers, is_content_type); // it described the body that is no longer sent
        }
        // Has to run before current.url is overwritten, and after the step above so that a dropped
        // body counts as not sent. Headers removed here stay removed on later hops, even if one
        // leads back to the first origin.
        if (!same_origin(current.url, next))
            keep_headers_for_another_origin(current.headers, current.body || !current.form.empty());
        current.url = std::move(next);
    }
}

std::expected<HttpResponse, HttpFailure>
HttpClient::send_once(const HttpRequest& request, const HttpBodySink* sink,
                      std::optional<std::string_view> first_peer,
                      std::optional<Clock::time_point> deadline) const {
    auto deadline_message = [this] {
        return fmt::format("the request did not complete within {} ms", m_options.total_timeout.count());
    };
    long time_left_ms = 0;
    if (deadline) {
        // Rounded up, so that libcurl gives up at the deadline, not before it.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
        // Must not go on with 0, which libcurl takes as no time limit.
        if (left <= 0)
            return std::unexpected(no_response(deadline_message()));
        time_left_ms = static_cast<long>(left);
    }
    for (const auto& [name, value] : request.headers)
        if (auto valid = check_header(name, value); !valid)
            return std::unexpected(refused(valid.error()));
    if (request.method.empty() ||
        !std::all_of(request.method.begin(), request.method.end(), [](char c) { return is_token_char(c); }))
        return std::unexpected(refused(fmt::format("invalid method {}", base::text::quoted(request.method))));
    for (const auto& part : request.form) {
        auto valid = check_form_text("name", part.name);
        if (valid && part.file_name)
            valid = check_form_text("file name", *part.file_name);
        if (valid && part.content_type)
            valid = check_form_text("content type", *part.content_type);
        if (!valid)
            return std::unexpected(refused(valid.error()));
    }

    // The kept handle when it is free (its connections stay open between
    // requests), else one for this request alone.
    std::unique_lock kept(m_kept->busy, std::defer_lock);
    std::unique_ptr<CURL, EasyDeleter> own;
    CURL* h = nullptr;
    if (m_kept->easy && kept.try_lock()) {
        h = m_kept->easy.get();
    } else {
        own.reset(curl_easy_init());
        h = own.get();
    }
    if (!h)
        return std::unexpected(refused("could not create an HTTP handle"));
    char error_text[CURL_ERROR_SIZE] = {};
    Received received;
    received.sink = sink;
    received.follows = [this](long status, const HttpHeaders& headers) { return follows(status, headers); };
    received.url = request.url;
    received.max_body_bytes = m_options.max_body_bytes;
    // The environment's proxy, chosen here so that this client knows whether
    // one is in use; "" tells libcurl to use none.
    std::optional<std::string> proxy = proxy_of(m_options, request.url);
    curl_easy_setopt(h, CURLOPT_PROXY, proxy ? proxy->c_str() : "");
    // Keeps libcurl from applying the no_proxy variable on top of the choice proxy_of has made.
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // follow has to see each redirect, to check its target and to drop headers, so libcurl must
    // not follow any on its own.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_options.connect_timeout.count()));
    // Ends a transfer that stays below this speed for the whole stall period, also when no total
    // time limit is set.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, m_options.stall_bytes_per_second);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(m_options.stall_period.count()));
    if (deadline)
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, time_left_ms);
    // The empty string offers every encoding this libcurl can decode. on_body then receives
    // decoded bytes, so max_body_bytes bounds the size after decompression.
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &received);
    // Without this, a proxy's answer to CONNECT would reach on_header too. Its 200 would pass for
    // the final head, and the sink would be given the proxy's head before the server's.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    PeerCheck peer_check{first_peer.value_or(""), &m_options, std::nullopt};
    if (first_peer && m_options.redirect_peer_check && !proxy) {
        curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, on_connected);
        curl_easy_setopt(h, CURLOPT_PREREQDATA, &peer_check);
    }
    ConnectCheck connect_check{&request.url, &m_options, std::nullopt};
    if (m_options.connect_check) {
        curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, open_checked_socket);
        curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &connect_check);
    }
    // HEAD needs NOBODY, or libcurl would wait for a body that never comes. A GET with a body
    // needs its method spelled out, because setting POSTFIELDS would turn it into a POST.
    if (request.method == "HEAD")
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    else if (request.method != "GET" || request.body)
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    std::unique_ptr<curl_mime, MimeDeleter> form;
    if (!request.form.empty()) {
        form.reset(curl_mime_init(h));
        for (const auto& part : request.form) {
            curl_mimepart* field = curl_mime_addpart(form.get());
            curl_mime_name(field, part.name.c_str());
            curl_mime_data(field, part.data.data(), part.data.size());
            if (part.file_name)
                curl_mime_filename(field, part.file_name->c_str());
            if (part.content_type)
                curl_mime_type(field, part.content_type->c_str());
        }
        curl_easy_setopt(h, CURLOPT_MIMEPOST, form.get());
    } else if (request.body) {
        // libcurl does not copy this data, so request.body must stay in place until the transfer
        // ends. The explicit size lets the body contain zero bytes.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    }
    std::unique_ptr<curl_slist, ListDeleter> headers;
    auto append = [&](const std::string& line) {
        headers.reset(curl_slist_append(headers.release(), line.c_str()));
    };
    bool has_content_type = false;
    for (const auto& [name, value] : request.headers) {
        has_content_type = has_content_type || base::text::ascii_lower(name) == "content-type";
        // "Name;" is curl's way of sending a header with an empty value.
        append(value.empty() ? name + ";" : name + ": " + value);
    }
    // "Name:" removes a header curl would add on its own: its form content
    // type for a plain body, and for any body the wait for "100 Continue"
    // before a large one (a round trip, or a second with a server that
    // never sends it, before every upload).
    if (request.form.empty() && request.body && !has_content_type)
        append("Content-Type:");
    if (!request.form.empty() || request.body)
        append("Expect:");
    if (headers)
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    // Options point into this call's buffers; the kept handle forgets them
    // before they go (its open connections survive a reset).
    auto forget_options = [](CURL* handle) { curl_easy_reset(handle); };
    // Declared after form, headers and received, and so destroyed before them: the reset comes
    // while they still exist, and before the lock is released to another thread. A handle made for
    // this request alone needs no reset, because own frees it.
    std::unique_ptr<CURL, decltype(forget_options)> reset_when_done(own ? nullptr : h, forget_options);

    CURLcode code = curl_easy_perform(h);
    // Checked before the result code, since libcurl may have raced two addresses and connected to
    // one while the other was refused. Both refusals come first because libcurl would describe
    // them in general terms.
    if (connect_check.refused)
        return std::unexpected(refused(std::move(*connect_check.refused)));
    if (received.sink_refusal)
        return std::unexpected(HttpFailure{HttpFailureKind::SinkRefused, std::move(*received.sink_refusal)});
    std::string failure;
    if (code != CURLE_OK) {
        if (peer_check.refused)
            return std::unexpected(refused(std::move(*peer_check.refused)));
        failure = error_text[0] ? error_text : curl_easy_strerror(code);
        // Connect and stall limits time out with the same code as the total limit, so the clock
        // decides: with the deadline at 1000 ms, a time-out at 985 is the deadline's (985 + 20
        // reaches 1000), while one at 900 keeps libcurl's message.
        if (received.too_large)
            failure = response_too_large_message(*m_options.max_body_bytes);
        // libcurl's own clock may give up a moment before ours reaches the
        // deadline; a time-out that close to it is the deadline's.
        else if (code == CURLE_OPERATION_TIMEDOUT && deadline &&
                 Clock::now() + std::chrono::milliseconds(20) >= *deadline)
            failure = deadline_message();
        // Once the head is in, a failure is no longer returned as an error: the caller gets the
        // status, the headers and what arrived of the body, with the reason in body_error.
        if (!received.head_complete)
            return std::unexpected(no_response(std::move(failure)));
    }

    HttpResponse response;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    char* effective = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
    response.url = effective ? effective : request.url;
    char* peer = nullptr;
    curl_easy_getinfo(h, CURLINFO_PRIMARY_IP, &peer);
    response.peer_address = peer ? peer : "";
    response.through_proxy = proxy.has_value();
    response.headers = std::move(received.headers);
    response.body = std::move(received.body);
    if (code != CURLE_OK)
        response.body_error = std::move(failure);
    return response;
}

} // namespace desktop
