/*
 * Gives the plugin's sources one log target to write through.
 */
#pragma once

#include "base/log.hpp"

namespace activity_store::plugin {

inline constinit base::log::Target plugin_log{"activity_store::plugin"};

} // namespace activity_store::plugin
