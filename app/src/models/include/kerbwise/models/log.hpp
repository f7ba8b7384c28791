#pragma once
// The log target of the speech-model files.

#include "base/log.hpp"

namespace kerbwise::models {

inline constinit base::log::Target models_log{"kerbwise::models"};

} // namespace kerbwise::models
