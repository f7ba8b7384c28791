#pragma once
// Where a request to an address chosen from outside may connect: the web-page
// tool reads addresses a language model picked, and a page it read can steer
// that choice. Such a request reaches only the public internet, never this
// machine or its local networks (the local model server, a router's pages),
// however the name resolves and wherever a server redirects it; the maker's
// own server is the one exception.

#include "kerbwise/network_address.hpp"

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace kerbwise {

// The check of each connection of such a request: public addresses only,
// save for requests to the origin (scheme, host and port) of `exempt_origin_url`.
std::function<std::expected<void, std::string>(std::string_view url, std::string_view address)>
public_connection_check(std::string exempt_origin_url);

} // namespace kerbwise
