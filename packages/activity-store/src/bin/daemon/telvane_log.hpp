#pragma once
// The daemon's own log lines and the version it reports.

#include "base/log.hpp"

#include <string_view>

namespace telvane {

inline constinit base::log::Target telvane_log{"telvane"};

inline constexpr std::string_view daemon_version = "0.2.0";
inline constexpr std::string_view default_log_filter = "info,telvane=debug";

} // namespace telvane
