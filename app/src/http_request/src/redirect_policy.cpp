/*
 * Supplies the client's redirect rules as two callbacks, one judging the scheme of the target, the
 * other its peer's address against that of the first peer.
 */
#include "kerbwise/redirect_policy.hpp"

#include "base/text.hpp"

#include <fmt/format.h>

namespace kerbwise {

std::expected<void, std::string> check_redirect_target(std::string_view url) {
    std::string lower = base::text::ascii_lower(url);
    if (lower.starts_with("http://") || lower.starts_with("https://"))
        return {};
    return std::unexpected(
        fmt::format("redirect to {} refused: only http and https are followed", base::text::quoted(url)));
}

std::expected<void, std::string> check_redirect_peer(std::string_view first_peer, std::string_view peer) {
    // A first server of unknown address (through a proxy, a host that does
    // not resolve here) counts as public.
    bool first_is_local = !first_peer.empty() && is_local_network_address(first_peer);
    if (first_is_local || !is_local_network_address(peer))
        return {};
    return std::unexpected(
        fmt::format("redirect from a public server to the local network address {} refused", peer));
}

desktop::HttpClientOptions redirect_checked_options() {
    desktop::HttpClientOptions options;
    options.max_redirects = 10;
    options.redirect_check = check_redirect_target;
    options.redirect_peer_check = check_redirect_peer;
    return options;
}

} // namespace kerbwise
