#include "desktop/http_client.hpp"

#include "base/text.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <memory>

namespace desktop {

namespace {

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

void ensure_curl() { static CurlGlobal global; }

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

bool is_token_char(unsigned char c) {
    if (c >= '0' && c <= '9')
        return true;
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

std::optional<std::string_view> find_header(const HttpHeaders& headers, std::string_view name) {
    std::string wanted = base::text::ascii_lower(name);
    for (const auto& [key, value] : headers)
        if (base::text::ascii_lower(key) == wanted)
            return value;
    return std::nullopt;
}

bool is_redirect_status(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One request on the wire: what has arrived, and where a streamed body goes.
struct Transfer {
    CURL* easy = nullptr;
    std::string url;
    const HttpBodySink* sink = nullptr;
    std::function<bool(long status, const HttpHeaders&)> follows;
    std::string body;
    HttpHeaders headers;
    bool head_delivered = false;
    bool skip_body = false; // a redirect that will be followed
    std::optional<std::string> sink_error;

    long status() const {
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        return status;
    }

    // The final head, once: a redirect to be followed keeps it, and its body, from the sink.
    bool head_complete() {
        long code = status();
        if (!sink || head_delivered || skip_body || code < 200)
            return true;
        if (follows(code, headers)) {
            skip_body = true;
            return true;
        }
        head_delivered = true;
        if (auto taken = sink->on_head(HttpResponseHead{code, url, headers}); !taken) {
            sink_error = std::move(taken).error();
            return false;
        }
        return true;
    }
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    std::string_view piece(data, size * count);
    if (!transfer->sink) {
        transfer->body.append(piece);
        return piece.size();
    }
    if (!transfer->head_complete())
        return 0;
    if (transfer->skip_body)
        return piece.size();
    if (auto written = transfer->sink->on_body(piece); !written) {
        transfer->sink_error = std::move(written).error();
        return 0;
    }
    return piece.size();
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        transfer->headers.clear(); // a new response (after 100 Continue or a proxy)
        return size * count;
    }
    if (line == "\r\n" || line == "\n")
        return transfer->head_complete() ? size * count : 0;
    auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return size * count;
    auto trim = [](std::string_view text) {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '\t'))
            text.remove_suffix(1);
        return text;
    };
    transfer->headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
    return size * count;
}

} // namespace

std::optional<std::string_view> HttpResponse::header(std::string_view name) const { return find_header(headers, name); }

std::optional<std::string_view> HttpResponseHead::header(std::string_view name) const {
    return find_header(headers, name);
}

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

HttpClient::HttpClient(HttpClientOptions options) : m_options(std::move(options)) { ensure_curl(); }

std::expected<HttpResponse, std::string> HttpClient::send(const HttpRequest& request) const {
    auto response = exchange(request, nullptr);
    if (!response)
        return std::unexpected(std::move(response).error().message);
    return std::move(*response);
}

std::expected<HttpResponseHead, HttpStreamError> HttpClient::stream(const HttpRequest& request,
                                                                    const HttpBodySink& sink) const {
    auto response = exchange(request, &sink);
    if (!response)
        return std::unexpected(std::move(response).error());
    return HttpResponseHead{response->status, std::move(response->url), std::move(response->headers)};
}

bool HttpClient::follows(long status, const HttpHeaders& headers) const {
    return is_redirect_status(status) && find_header(headers, "location") && m_options.redirect_check;
}

std::expected<HttpResponse, HttpStreamError> HttpClient::exchange(const HttpRequest& request,
                                                                  const HttpBodySink* sink) const {
    auto refused = [](std::string message) {
        return std::unexpected(HttpStreamError{HttpStreamError::Stage::Request, std::move(message)});
    };
    HttpRequest current = request;
    for (int redirects = 0;; ++redirects) {
        auto response = send_once(current, sink);
        if (!response || !follows(response->status, response->headers))
            return response;
        auto location = response->header("location");
        if (redirects >= m_options.max_redirects)
            return refused(fmt::format("too many redirects (more than {})", m_options.max_redirects));
        // Resolve the target against the address that answered.
        std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> target(curl_url(), curl_url_cleanup);
        char* resolved = nullptr;
        if (curl_url_set(target.get(), CURLUPART_URL, response->url.c_str(), 0) != CURLUE_OK ||
            curl_url_set(target.get(), CURLUPART_URL, std::string(*location).c_str(), 0) != CURLUE_OK ||
            curl_url_get(target.get(), CURLUPART_URL, &resolved, 0) != CURLUE_OK)
            return refused(fmt::format("invalid redirect target {}", base::text::quoted(*location)));
        std::string next(resolved);
        curl_free(resolved);
        if (auto allowed = m_options.redirect_check(next); !allowed)
            return refused(allowed.error());
        current.url = std::move(next);
        if (response->status == 303 || ((response->status == 301 || response->status == 302) && current.method == "POST")) {
            current.method = "GET";
            current.body.reset();
        }
    }
}

std::expected<HttpResponse, HttpStreamError> HttpClient::send_once(const HttpRequest& request,
                                                                   const HttpBodySink* sink) const {
    auto refused = [](std::string message) {
        return std::unexpected(HttpStreamError{HttpStreamError::Stage::Request, std::move(message)});
    };
    for (const auto& [name, value] : request.headers)
        if (auto valid = check_header(name, value); !valid)
            return refused(valid.error());
    if (request.method.empty() || !std::all_of(request.method.begin(), request.method.end(),
                                               [](char c) { return is_token_char(c); }))
        return refused(fmt::format("invalid method {}", base::text::quoted(request.method)));

    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy)
        return refused("could not create an HTTP handle");
    CURL* h = easy.get();
    char error_text[CURL_ERROR_SIZE] = {};
    Transfer received;
    received.easy = h;
    received.url = request.url;
    received.sink = sink;
    received.follows = [this](long status, const HttpHeaders& headers) { return follows(status, headers); };
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_options.connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, m_options.stall_bytes_per_second);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(m_options.stall_period.count()));
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &received);
    if (request.method == "HEAD")
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    else if (request.method != "GET" || request.body)
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.body) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    }
    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const auto& [name, value] : request.headers) {
        // "Name;" is curl's way of sending a header with an empty value.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        headers.reset(curl_slist_append(headers.release(), line.c_str()));
    }
    if (headers)
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    CURLcode code = curl_easy_perform(h);
    if (received.sink_error)
        return std::unexpected(HttpStreamError{HttpStreamError::Stage::Sink, std::move(*received.sink_error)});
    if (code != CURLE_OK)
        return std::unexpected(HttpStreamError{received.head_delivered ? HttpStreamError::Stage::Body
                                                                       : HttpStreamError::Stage::Request,
                                               std::string(error_text[0] ? error_text : curl_easy_strerror(code))});
    // A head whose blank line never came (a bare HTTP/1.0 answer) still reaches the sink.
    if (!received.head_complete())
        return std::unexpected(HttpStreamError{HttpStreamError::Stage::Sink, std::move(*received.sink_error)});

    HttpResponse response;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    char* effective = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
    response.url = effective ? effective : request.url;
    response.headers = std::move(received.headers);
    response.body = std::move(received.body);
    return response;
}

} // namespace desktop
