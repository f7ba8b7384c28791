#pragma once
// The log target of the application shell. Every part of the application
// logs under its namespace: `kerbwise` for the shell (start-up, session
// token, HTTP request), `kerbwise::llm`, `kerbwise::audio`, … for the modules.

#include "base/log.hpp"

namespace kerbwise {

inline constinit base::log::Target shell_log{"kerbwise"};

} // namespace kerbwise
