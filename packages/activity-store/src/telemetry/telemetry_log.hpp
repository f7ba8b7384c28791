#pragma once
// The log target of the telemetry files.

#include "base/log.hpp"

namespace activity_store::telemetry {

inline constinit base::log::Target telemetry_log{"activity_store::telemetry_file"};

} // namespace activity_store::telemetry
