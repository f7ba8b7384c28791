#pragma once
// The log target of the language-model chat.

#include "base/log.hpp"

namespace kerbwise::llm {

inline constinit base::log::Target llm_log{"kerbwise_lib::llm"};

} // namespace kerbwise::llm
