#pragma once
// An allow list of web addresses, written as patterns such as
// "https://api.example.com/**" ("**" stands for any remainder of the path).
// Addresses are matched on their parsed form (scheme, host, port, path), with
// the same URL parser the HTTP client uses, so "https://host.evil/" or
// "https://host@evil/" never pass for "https://host/**".

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

struct ParsedUrl {
    std::string scheme; // lower case
    std::string host;   // lower case
    long port = 0;      // the scheme's default when the address names none
    std::string path;   // with dot segments removed, "/" at least
};

// Only absolute http and https addresses parse.
std::optional<ParsedUrl> parse_http_url(std::string_view url);

// Both addresses parse and share scheme, host and port.
bool same_origin(std::string_view a, std::string_view b);

class UrlScope {
  public:
    static std::expected<UrlScope, std::string> from_patterns(const std::vector<std::string>& patterns);

    bool allows(std::string_view url) const;
    // Refusal: "url not allowed on the configured scope: <url>".
    std::expected<void, std::string> check(std::string_view url) const;

  private:
    struct Pattern {
        ParsedUrl base;
        bool any_remainder = false; // the pattern's path ended in "**"
    };
    std::vector<Pattern> m_patterns;
};

} // namespace desktop
