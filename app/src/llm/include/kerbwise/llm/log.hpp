#pragma once
// The log target of the assistant services.

#include "base/log.hpp"

namespace kerbwise::llm {

inline constinit base::log::Target llm_log{"kerbwise::llm"};

} // namespace kerbwise::llm
