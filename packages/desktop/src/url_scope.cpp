/*
 * Decides whether an http or https address falls under a list of configured patterns, or shares an
 * origin with another address. Patterns and checked addresses both go through parse_http_url, so
 * they are compared in one normal form of scheme, host, port and path; query and fragment play no
 * part. An address that does not parse matches nothing.
 */
#include "desktop/url_scope.hpp"

#include "base/text.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <memory>

namespace desktop {

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlStringDeleter {
    void operator()(char* text) const { curl_free(text); }
};

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
    char* raw = nullptr;
    if (curl_url_get(url, which, &raw, flags) != CURLUE_OK || !raw)
        return std::nullopt;
    // Owned before the copy, so that libcurl's buffer is freed even if making the std::string
    // throws.
    std::unique_ptr<char, CurlStringDeleter> owned(raw);
    return std::string(raw);
}

} // namespace

std::optional<ParsedUrl> parse_http_url(std::string_view url) {
    // c_str() below ends at the first NUL, so only the text before it would be parsed and checked.
    if (url.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    auto scheme = part(handle.get(), CURLUPART_SCHEME);
    auto host = part(handle.get(), CURLUPART_HOST);
    // A missing port comes back as the scheme's default: https with no port and https with :443
    // both give 443 and compare equal.
    auto port = part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    auto path = part(handle.get(), CURLUPART_PATH);
    if (!scheme || !host || !port || !path)
        return std::nullopt;
    ParsedUrl parsed{base::text::ascii_lower(*scheme), base::text::ascii_lower(*host), 0, *path};
    if (parsed.scheme != "http" && parsed.scheme != "https")
        return std::nullopt;
    try {
        parsed.port = std::stol(*port);
    } catch (...) {
        return std::nullopt;
    }
    if (parsed.path.empty())
        parsed.path = "/";
    return parsed;
}

bool same_origin(std::string_view a, std::string_view b) {
    auto first = parse_http_url(a);
    auto second = parse_http_url(b);
    return first && second && first->scheme == second->scheme && first->host == second->host &&
           first->port == second->port;
}

std::expected<UrlScope, std::string> UrlScope::from_patterns(const std::vector<std::string>& patterns) {
    UrlScope scope;
    for (const auto& text : patterns) {
        Pattern pattern;
        std::string base = text;
        if (base.ends_with("/**")) {
            pattern.any_remainder = true;
            base.resize(base.size() - 2); // keep the slash
        }
        auto parsed = parse_http_url(base);
        // The ending is already cut, so a star still here stands somewhere else, such as in the
        // host. One bad pattern fails the whole list.
        if (!parsed || base.find('*') != std::string::npos)
            return std::unexpected(fmt::format("invalid scope pattern: {}", text));
        pattern.base = std::move(*parsed);
        scope.m_patterns.push_back(std::move(pattern));
    }
    return scope;
}

bool UrlScope::allows(std::string_view url) const {
    auto parsed = parse_http_url(url);
    if (!parsed)
        return false;
    for (const auto& pattern : m_patterns) {
        const ParsedUrl& base = pattern.base;
        if (parsed->scheme != base.scheme || parsed->host != base.host || parsed->port != base.port)
            continue;
        if (pattern.any_remainder ? parsed->path.starts_with(base.path) : parsed->path == base.path)
            return true;
    }
    return false;
}

std::expected<void, std::string> UrlScope::check(std::string_view url) const {
    if (allows(url))
        return {};
    return std::unexpected(fmt::format("url not allowed on the configured scope: {}", url));
}

} // namespace desktop
