#pragma once
// Where a numeric address leads, for the two questions asked of an address
// chosen from outside: may a request connect to it (the public internet
// only), and does a redirect to it lead into this machine or its local
// networks. Both answers come from one table of address ranges, so the two
// cannot drift apart on what a range is.

#include <string_view>

namespace kerbwise {

// Whether a numeric IPv4 or IPv6 address is one of the public internet. Not
// public: loopback, private, shared (100.64.0.0/10), link-local, this
// network and unspecified, multicast, reserved and broadcast; IPv6 outside
// the global unicast range 2000::/3 (unique-local, link-local, multicast,
// IPv4-mapped and -compatible forms among them); NAT64 forms by the IPv4
// address they carry. Anything that does not parse is not public.
bool is_public_address(std::string_view address);

// Loopback, private, shared (carrier-grade NAT), link-local, multicast,
// reserved and unspecified IPv4 and IPv6 addresses; IPv6 addresses that
// carry an IPv4 address (mapped, compatible, NAT64, 6to4) by that IPv4
// address. `address` is numeric text; anything that does not parse counts as
// local.
bool is_local_network_address(std::string_view address);

} // namespace kerbwise
