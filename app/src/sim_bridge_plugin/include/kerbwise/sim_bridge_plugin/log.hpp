#pragma once
// The log target of the live simulator data.

#include "base/log.hpp"

namespace kerbwise::sim_bridge_plugin {

inline constinit base::log::Target sim_bridge_log{"kerbwise::sim_bridge_plugin"};

} // namespace kerbwise::sim_bridge_plugin
