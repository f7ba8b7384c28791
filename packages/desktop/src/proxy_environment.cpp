/*
 * Chooses the proxy for a URL from the environment variables that command-line tools share. The
 * URL is parsed first, then the exclusion list can rule a proxy out, and only then are the
 * variables for the scheme and the general fallbacks tried in order. No value means that no proxy
 * applies.
 */
#include "desktop/proxy_environment.hpp"

#include "base/text.hpp"
#include "desktop/url_scope.hpp"

#include <cstdlib>

namespace desktop {

namespace {

// A variable set to the empty string counts as unset, so an empty no_proxy still lets NO_PROXY be
// consulted.
std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    return std::string(value);
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// "*", the host, or a domain above it (".example.com" and "example.com"
// both cover "api.example.com").
bool excluded(std::string_view list, std::string_view host) {
    while (!list.empty()) {
        auto comma = list.find(',');
        std::string entry = base::text::ascii_lower(trimmed(list.substr(0, comma)));
        // The last entry has no comma after it; emptying the list then ends the loop.
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        if (entry == "*")
            return true;
        // Entries are lower-cased but the host is compared as given, so it must arrive in lower
        // case.
        if (entry.starts_with('.'))
            entry.erase(0, 1);
        if (entry.empty())
            continue;
        // The character before the suffix must be a dot. With "example.com", the host
        // "api.example.com" has one at index 15 - 11 - 1 = 3 and matches, while "badexample.com"
        // has a "d" at index 2 and does not.
        if (host == entry || (host.size() > entry.size() && host.ends_with(entry) &&
                              host[host.size() - entry.size() - 1] == '.'))
            return true;
    }
    return false;
}

} // namespace

std::optional<std::string> environment_proxy_for(std::string_view url) {
    auto parsed = parse_http_url(url);
    if (!parsed)
        return std::nullopt;
    auto no_proxy = variable("no_proxy");
    if (!no_proxy)
        no_proxy = variable("NO_PROXY");
    if (no_proxy && excluded(*no_proxy, parsed->host))
        return std::nullopt;
    // Only the lower-case http_proxy: a CGI program's HTTP_PROXY is the
    // "Proxy:" header of the request it serves.
    std::optional<std::string> proxy =
        parsed->scheme == "https"
            ? (variable("https_proxy") ? variable("https_proxy") : variable("HTTPS_PROXY"))
            : variable("http_proxy");
    if (!proxy)
        proxy = variable("all_proxy");
    if (!proxy)
        proxy = variable("ALL_PROXY");
    return proxy;
}

} // namespace desktop
