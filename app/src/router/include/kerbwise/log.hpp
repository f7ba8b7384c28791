#pragma once
// The log target of the application shell.

#include "base/log.hpp"

namespace kerbwise {

inline constinit base::log::Target lib_log{"kerbwise_lib"};

} // namespace kerbwise
