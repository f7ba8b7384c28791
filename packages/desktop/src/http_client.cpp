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

struct Received {
    std::string body;
    HttpHeaders headers;
    bool head_complete = false; // the final response's head has arrived
    bool interim = false;       // the head being read is a 1xx one
};

struct PeerCheck {
    std::string_view first_peer;
    const HttpClientOptions* options;
    std::optional<std::string> refused;
};

int on_connected(void* user, char* peer, char*, int, int) {
    auto* check = static_cast<PeerCheck*>(user);
    auto allowed = check->options->redirect_peer_check(check->first_peer, peer ? peer : "");
    if (allowed)
        return CURL_PREREQFUNC_OK;
    check->refused = std::move(allowed.error());
    return CURL_PREREQFUNC_ABORT;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
    static_cast<Received*>(user)->body.append(data, size * count);
    return size * count;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* received = static_cast<Received*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        received->headers.clear(); // a new response (after 100 Continue or a proxy)
        // "HTTP/1.1 100 Continue": an interim head, the final one follows.
        auto status = line.find(' ');
        received->head_complete = false;
        received->interim = status != std::string_view::npos && line.substr(status + 1).starts_with('1');
        return size * count;
    }
    if (line == "\r\n" || line == "\n") {
        received->head_complete = !received->interim;
        return size * count;
    }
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
    received->headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
    return size * count;
}

} // namespace

std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
    std::string wanted = base::text::ascii_lower(name);
    for (const auto& [key, value] : headers)
        if (base::text::ascii_lower(key) == wanted)
            return value;
    return std::nullopt;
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
    auto response = exchange(request);
    if (!response)
        return std::unexpected(std::move(response.error().message));
    return std::move(*response);
}

std::expected<HttpResponse, HttpFailure> HttpClient::exchange(const HttpRequest& request) const {
    auto refuse = [](std::string message) { return std::unexpected(HttpFailure{HttpFailure::Stage::Request, std::move(message)}); };
    HttpRequest current = request;
    std::string first_peer;
    for (int redirects = 0;; ++redirects) {
        auto response = send_once(current, redirects == 0 ? std::nullopt : std::optional<std::string_view>(first_peer));
        if (!response)
            return response;
        if (redirects == 0)
            first_peer = response->peer_address;
        bool redirect = response->status == 301 || response->status == 302 || response->status == 303 ||
                        response->status == 307 || response->status == 308;
        auto location = response->header("location");
        if (!redirect || !location || !m_options.redirect_check)
            return response;
        if (redirects >= m_options.max_redirects)
            return refuse(fmt::format("too many redirects (more than {})", m_options.max_redirects));
        // Resolve the target against the address that answered.
        std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> target(curl_url(), curl_url_cleanup);
        char* resolved = nullptr;
        if (curl_url_set(target.get(), CURLUPART_URL, response->url.c_str(), 0) != CURLUE_OK ||
            curl_url_set(target.get(), CURLUPART_URL, std::string(*location).c_str(), 0) != CURLUE_OK ||
            curl_url_get(target.get(), CURLUPART_URL, &resolved, 0) != CURLUE_OK)
            return refuse(fmt::format("invalid redirect target {}", base::text::quoted(*location)));
        std::string next(resolved);
        curl_free(resolved);
        if (auto allowed = m_options.redirect_check(next); !allowed)
            return refuse(allowed.error());
        current.url = std::move(next);
        if (response->status == 303 || ((response->status == 301 || response->status == 302) && current.method == "POST")) {
            current.method = "GET";
            current.body.reset();
        }
    }
}

std::expected<HttpResponse, HttpFailure> HttpClient::send_once(const HttpRequest& request,
                                                               std::optional<std::string_view> first_peer) const {
    auto refuse = [](std::string message) { return std::unexpected(HttpFailure{HttpFailure::Stage::Request, std::move(message)}); };
    for (const auto& [name, value] : request.headers)
        if (auto valid = check_header(name, value); !valid)
            return refuse(valid.error());
    if (request.method.empty() || !std::all_of(request.method.begin(), request.method.end(),
                                               [](char c) { return is_token_char(c); }))
        return refuse(fmt::format("invalid method {}", base::text::quoted(request.method)));

    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy)
        return refuse("could not create an HTTP handle");
    CURL* h = easy.get();
    char error_text[CURL_ERROR_SIZE] = {};
    Received received;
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
    PeerCheck peer_check{first_peer.value_or(""), &m_options, std::nullopt};
    if (first_peer && m_options.redirect_peer_check) {
        curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, on_connected);
        curl_easy_setopt(h, CURLOPT_PREREQDATA, &peer_check);
    }
    if (request.method == "HEAD")
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    else if (request.method != "GET" || request.body)
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    if (request.body) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    }
    std::unique_ptr<curl_slist, ListDeleter> headers;
    auto append = [&](const std::string& line) { headers.reset(curl_slist_append(headers.release(), line.c_str())); };
    bool has_content_type = false;
    for (const auto& [name, value] : request.headers) {
        has_content_type = has_content_type || base::text::ascii_lower(name) == "content-type";
        // "Name;" is curl's way of sending a header with an empty value.
        append(value.empty() ? name + ";" : name + ": " + value);
    }
    if (request.body) {
        // "Name:" removes a header curl would add on its own: its form
        // content type, and the wait for "100 Continue" before large bodies.
        if (!has_content_type)
            append("Content-Type:");
        append("Expect:");
    }
    if (headers)
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    CURLcode code = curl_easy_perform(h);
    if (code != CURLE_OK) {
        if (peer_check.refused)
            return refuse(std::move(*peer_check.refused));
        auto stage = received.head_complete ? HttpFailure::Stage::Body : HttpFailure::Stage::Request;
        return std::unexpected(HttpFailure{stage, std::string(error_text[0] ? error_text : curl_easy_strerror(code))});
    }

    HttpResponse response;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    char* effective = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
    response.url = effective ? effective : request.url;
    char* peer = nullptr;
    curl_easy_getinfo(h, CURLINFO_PRIMARY_IP, &peer);
    response.peer_address = peer ? peer : "";
    response.headers = std::move(received.headers);
    response.body = std::move(received.body);
    return response;
}

} // namespace desktop
