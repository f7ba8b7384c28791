#include "kerbwise/public_address.hpp"

#include "desktop/url_scope.hpp"

#include <arpa/inet.h>
#include <array>
#include <cstdint>
#include <cstring>
#include <fmt/format.h>

namespace kerbwise {

namespace {

bool public_ipv4(std::uint32_t a) {
    auto in = [a](std::uint32_t network, int bits) {
        return (a & (~std::uint32_t{0} << (32 - bits))) == network;
    };
    return !(in(0x00000000, 8) ||  // this network, unspecified
             in(0x0A000000, 8) ||  // private
             in(0x64400000, 10) || // shared address space
             in(0x7F000000, 8) ||  // loopback
             in(0xA9FE0000, 16) || // link-local
             in(0xAC100000, 12) || // private
             in(0xC0A80000, 16) || // private
             in(0xE0000000, 4) ||  // multicast
             in(0xF0000000, 4));   // reserved, broadcast
}

std::uint32_t embedded_ipv4(const std::uint8_t* b) {
    return (std::uint32_t{b[12]} << 24) | (std::uint32_t{b[13]} << 16) | (std::uint32_t{b[14]} << 8) | b[15];
}

} // namespace

bool is_public_address(std::string_view address) {
    std::string text(address);
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1)
        return public_ipv4(ntohl(v4.s_addr));
    in6_addr v6{};
    // A scoped address ("fe80::1%eth0") does not parse here: not public.
    if (inet_pton(AF_INET6, text.c_str(), &v6) != 1)
        return false;
    const std::uint8_t* b = v6.s6_addr;
    // 64:ff9b::/96 reaches the IPv4 address it carries through a NAT64 gateway.
    static constexpr std::array<std::uint8_t, 12> nat64{0x00, 0x64, 0xFF, 0x9B};
    if (std::memcmp(b, nat64.data(), nat64.size()) == 0)
        return public_ipv4(embedded_ipv4(b));
    return (b[0] & 0xE0) == 0x20; // global unicast 2000::/3
}

std::function<std::expected<void, std::string>(std::string_view url, std::string_view address)>
public_connection_check(std::string exempt_origin_url) {
    return [exempt = std::move(exempt_origin_url)](
               std::string_view url, std::string_view address) -> std::expected<void, std::string> {
        if (is_public_address(address) || (!exempt.empty() && desktop::same_origin(url, exempt)))
            return {};
        auto parsed = desktop::parse_http_url(url);
        return std::unexpected(fmt::format("refused to connect to {} ({}): not a public address", address,
                                           parsed ? parsed->host : std::string(url)));
    };
}

} // namespace kerbwise
