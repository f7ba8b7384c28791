#pragma once
// The proxy that the environment names for an address, read the way
// command-line HTTP tools read it: http_proxy (lower case only) for http,
// https_proxy or HTTPS_PROXY for https, else all_proxy or ALL_PROXY; none
// when no_proxy (or NO_PROXY) lists "*", the host itself, or a domain the host
// lies in. The HTTP client hands this choice to libcurl explicitly, so that
// it knows for certain whether a request went through a proxy.

#include <optional>
#include <string>
#include <string_view>

namespace desktop {

std::optional<std::string> environment_proxy_for(std::string_view url);

} // namespace desktop
