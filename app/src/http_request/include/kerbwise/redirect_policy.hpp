#pragma once
// Where the page's HTTP requests may be redirected. The page and, through its
// web-page tool, a language model choose the addresses, and a server chooses
// its redirects: only http and https are followed, and a server on the
// public internet may not send a request on to this machine or its local
// networks (the local model server, a router's pages), which the page's own
// check of the first address could not see.

#include "desktop/http_client.hpp"
#include "kerbwise/network_address.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace kerbwise {

std::expected<void, std::string> check_redirect_target(std::string_view url);
// `first_peer` empty: the first server's address is unknown, and counts as public.
std::expected<void, std::string> check_redirect_peer(std::string_view first_peer, std::string_view peer);

// A client with both checks, at most 10 redirects and the client's time-outs.
desktop::HttpClientOptions redirect_checked_options();

} // namespace kerbwise
