#pragma once
// Where the page's HTTP requests may be redirected. The page and, through its
// web-page tool, a language model choose the addresses, and a server chooses
// its redirects: only http and https are followed, and a server on the
// public internet may not send a request on to this machine or its local
// networks (the local model server, a router's pages), which the page's own
// check of the first address could not see.

#include "desktop/http_client.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace kerbwise {

// Loopback, private, shared (carrier-grade NAT), link-local, multicast,
// reserved and unspecified IPv4 and IPv6 addresses; IPv6 addresses that
// carry an IPv4 address (mapped, compatible, NAT64, 6to4) by that IPv4
// address. `address` is numeric text; anything that does not parse counts as
// local.
bool is_local_network_address(std::string_view address);

std::expected<void, std::string> check_redirect_target(std::string_view url);
// `first_peer` empty: the first server's address is unknown, and counts as public.
std::expected<void, std::string> check_redirect_peer(std::string_view first_peer, std::string_view peer);

// A client with both checks, at most 10 redirects and the client's time-outs.
desktop::HttpClientOptions redirect_checked_options();

} // namespace kerbwise
