/*
 * Defines the one log target that standings reading and the state updater write to.
 */
#pragma once

#include "base/log.hpp"

namespace sim_bridge::adapters::iracing::shared_memory {

inline constinit base::log::Target shared_memory_log{"sim_bridge::adapters::iracing::shared_memory"};

} // namespace sim_bridge::adapters::iracing::shared_memory
