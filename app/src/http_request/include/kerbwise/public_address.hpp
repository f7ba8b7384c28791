#pragma once
// Where a request to an address chosen from outside may connect: the web-page
// tool reads addresses a language model picked, and a page it read can steer
// that choice. Such a request reaches only the public internet, never this
// machine or its local networks (the local model server, a router's pages),
// however the name resolves and wherever a server redirects it; the maker's
// own server is the one exception.

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace kerbwise {

// Whether a numeric IPv4 or IPv6 address is one of the public internet. Not
// public: loopback, private, shared (100.64.0.0/10), link-local, this
// network and unspecified, multicast, reserved and broadcast; IPv6 outside
// the global unicast range 2000::/3 (unique-local, link-local, multicast,
// IPv4-mapped and -compatible forms among them); NAT64 forms by the IPv4
// address they carry. Anything that does not parse is not public.
bool is_public_address(std::string_view address);

// The check of each connection of such a request: public addresses only,
// save for requests to the origin (scheme, host and port) of `exempt_origin_url`.
std::function<std::expected<void, std::string>(std::string_view url, std::string_view address)>
public_connection_check(std::string exempt_origin_url);

} // namespace kerbwise
