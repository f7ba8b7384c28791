#include "kerbwise/redirect_policy.hpp"

#include "base/text.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cstdint>
#include <cstring>
#include <fmt/format.h>
#include <initializer_list>

namespace kerbwise {

namespace {

bool local_ipv4(std::uint32_t a) {
    auto in = [a](std::uint32_t network, int bits) {
        std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
        return (a & mask) == network;
    };
    return in(0x00000000, 8) ||  // this network
           in(0x0A000000, 8) ||  // private
           in(0x64400000, 10) || // shared address space
           in(0x7F000000, 8) ||  // loopback
           in(0xA9FE0000, 16) || // link-local
           in(0xAC100000, 12) || // private
           in(0xC0A80000, 16) || // private
           in(0xE0000000, 4) ||  // multicast
           in(0xF0000000, 4);    // reserved, the broadcast address among them
}

std::uint32_t ipv4_at(const std::uint8_t* b) {
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

bool starts_with_bytes(const std::uint8_t* address, std::initializer_list<std::uint8_t> prefix) {
    return std::equal(prefix.begin(), prefix.end(), address);
}

} // namespace

bool is_local_network_address(std::string_view address) {
    std::string text(address);
    // A scoped IPv6 address ("fe80::1%eth0") names an interface: link-local.
    if (text.find('%') != std::string::npos)
        return true;
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1)
        return local_ipv4(ntohl(v4.s_addr));
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) != 1)
        return true;
    const std::uint8_t* b = v6.s6_addr;
    static constexpr std::array<std::uint8_t, 15> leading_zeros{};
    if (std::memcmp(b, leading_zeros.data(), 15) == 0 && b[15] <= 1) // :: and ::1
        return true;
    // Addresses that carry an IPv4 address reach it: they are what it is.
    if (std::memcmp(b, leading_zeros.data(), 10) == 0 && b[10] == 0xFF && b[11] == 0xFF) // ::ffff:a.b.c.d
        return local_ipv4(ipv4_at(b + 12));
    if (std::memcmp(b, leading_zeros.data(), 12) == 0) // ::a.b.c.d, IPv4-compatible
        return local_ipv4(ipv4_at(b + 12));
    if (starts_with_bytes(b, {0x00, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0})) // NAT64 64:ff9b::/96
        return local_ipv4(ipv4_at(b + 12));
    if (starts_with_bytes(b, {0x00, 0x64, 0xFF, 0x9B, 0x00, 0x01})) // NAT64 for local use, 64:ff9b:1::/48
        return true;
    if (b[0] == 0x20 && b[1] == 0x02) // 6to4 2002:a.b.c.d::/48
        return local_ipv4(ipv4_at(b + 2));
    if ((b[0] & 0xFE) == 0xFC) // unique local fc00::/7
        return true;
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) // link-local fe80::/10
        return true;
    if (b[0] == 0xFF) // multicast ff00::/8
        return true;
    return false;
}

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
