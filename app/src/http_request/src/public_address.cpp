/*
 * Builds the check made for each connection, which lets a request through to public addresses and,
 * on whatever address it has, to one exempt origin.
 */
#include "kerbwise/public_address.hpp"

#include "desktop/url_scope.hpp"

#include <fmt/format.h>

namespace kerbwise {

std::function<std::expected<void, std::string>(std::string_view url, std::string_view address)>
public_connection_check(std::string exempt_origin_url) {
    return [exempt = std::move(exempt_origin_url)](
               std::string_view url, std::string_view address) -> std::expected<void, std::string> {
        // An empty exemption matches no url, leaving the address alone to decide.
        if (is_public_address(address) || (!exempt.empty() && desktop::same_origin(url, exempt)))
            return {};
        // Parsed only to name the host; an unparsable url is quoted whole.
        auto parsed = desktop::parse_http_url(url);
        return std::unexpected(fmt::format("refused to connect to {} ({}): not a public address", address,
                                           parsed ? parsed->host : std::string(url)));
    };
}

} // namespace kerbwise
