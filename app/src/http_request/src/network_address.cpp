#include "kerbwise/network_address.hpp"

#include <arpa/inet.h>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kerbwise {

namespace {

struct Ipv4Range {
    std::uint32_t network;
    int bits;
};

// Every IPv4 range that is not the public internet.
constexpr std::array<Ipv4Range, 9> local_ipv4_ranges{{
    {0x00000000, 8},  // this network, unspecified
    {0x0A000000, 8},  // private
    {0x64400000, 10}, // shared address space
    {0x7F000000, 8},  // loopback
    {0xA9FE0000, 16}, // link-local
    {0xAC100000, 12}, // private
    {0xC0A80000, 16}, // private
    {0xE0000000, 4},  // multicast
    {0xF0000000, 4},  // reserved, the broadcast address among them
}};

bool local_ipv4(std::uint32_t address) {
    for (const auto& range : local_ipv4_ranges)
        if ((address & (~std::uint32_t{0} << (32 - range.bits))) == range.network)
            return true;
    return false;
}

// How one question treats a range: always so, never so, or as the IPv4
// address the range carries is local or public.
enum class Answer { yes, no, carried_is_local, carried_is_public };

struct Ipv6Range {
    std::array<std::uint8_t, 16> prefix;
    int bits;
    std::size_t carried_ipv4_at; // where a carried IPv4 address sits
    Answer is_public;
    Answer is_local;
};

using Bytes = std::array<std::uint8_t, 16>;

// The first range that holds an address decides; an address in none of
// them is neither public nor local. The questions differ on the forms that
// carry an IPv4 address: a connection reaches only global unicast (NAT64 by
// its IPv4 address), while a redirect is local wherever the carried address is.
constexpr std::array<Ipv6Range, 11> ipv6_ranges{{
    {Bytes{}, 128, 0, Answer::no, Answer::yes}, // :: unspecified
    {Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 128, 0, Answer::no, Answer::yes}, // ::1 loopback
    {Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}, 96, 12, Answer::no, Answer::carried_is_local}, // mapped
    {Bytes{}, 96, 12, Answer::no, Answer::carried_is_local}, // ::a.b.c.d, IPv4-compatible
    {Bytes{0x00, 0x64, 0xFF, 0x9B}, 96, 12, Answer::carried_is_public, Answer::carried_is_local}, // NAT64
    {Bytes{0x00, 0x64, 0xFF, 0x9B, 0x00, 0x01}, 48, 0, Answer::no, Answer::yes}, // NAT64 for local use
    {Bytes{0x20, 0x02}, 16, 2, Answer::yes, Answer::carried_is_local},           // 6to4 2002:a.b.c.d::/48
    {Bytes{0xFC}, 7, 0, Answer::no, Answer::yes},                                // unique local fc00::/7
    {Bytes{0xFE, 0x80}, 10, 0, Answer::no, Answer::yes},                         // link-local fe80::/10
    {Bytes{0xFF}, 8, 0, Answer::no, Answer::yes},                                // multicast ff00::/8
    {Bytes{0x20}, 3, 0, Answer::yes, Answer::no},                                // global unicast 2000::/3
}};

bool in_range(const Bytes& address, const Ipv6Range& range) {
    for (int bit = 0; bit < range.bits; bit += 8) {
        int bits = range.bits - bit < 8 ? range.bits - bit : 8;
        auto mask = static_cast<std::uint8_t>(0xFF << (8 - bits));
        auto index = static_cast<std::size_t>(bit / 8);
        if ((address[index] & mask) != range.prefix[index])
            return false;
    }
    return true;
}

std::uint32_t ipv4_at(const Bytes& address, std::size_t at) {
    return (std::uint32_t{address[at]} << 24) | (std::uint32_t{address[at + 1]} << 16) |
           (std::uint32_t{address[at + 2]} << 8) | address[at + 3];
}

// A numeric address in the form of either family; nothing for anything
// else, a scoped IPv6 address ("fe80::1%eth0") among them.
struct NumericAddress {
    std::optional<std::uint32_t> ipv4;
    Bytes ipv6{};
};

std::optional<NumericAddress> parse_numeric(std::string_view text) {
    std::string address(text);
    in_addr v4{};
    if (inet_pton(AF_INET, address.c_str(), &v4) == 1)
        return NumericAddress{ntohl(v4.s_addr)};
    in6_addr v6{};
    if (inet_pton(AF_INET6, address.c_str(), &v6) != 1)
        return std::nullopt;
    NumericAddress parsed;
    for (std::size_t i = 0; i < parsed.ipv6.size(); ++i)
        parsed.ipv6[i] = v6.s6_addr[i];
    return parsed;
}

bool decide(Answer answer, std::uint32_t carried_ipv4) {
    switch (answer) {
    case Answer::yes:
        return true;
    case Answer::no:
        return false;
    case Answer::carried_is_local:
        return local_ipv4(carried_ipv4);
    case Answer::carried_is_public:
        return !local_ipv4(carried_ipv4);
    }
    return false;
}

// One question of the table: an IPv4 address is asked as if it carried
// itself, an IPv6 address by the first range that holds it.
bool ask(const NumericAddress& address, Answer Ipv6Range::* question, Answer for_ipv4) {
    if (address.ipv4)
        return decide(for_ipv4, *address.ipv4);
    for (const auto& range : ipv6_ranges)
        if (in_range(address.ipv6, range))
            return decide(range.*question, ipv4_at(address.ipv6, range.carried_ipv4_at));
    return false;
}

} // namespace

bool is_public_address(std::string_view address) {
    auto parsed = parse_numeric(address);
    return parsed && ask(*parsed, &Ipv6Range::is_public, Answer::carried_is_public);
}

bool is_local_network_address(std::string_view address) {
    auto parsed = parse_numeric(address);
    return !parsed || ask(*parsed, &Ipv6Range::is_local, Answer::carried_is_local);
}

} // namespace kerbwise
