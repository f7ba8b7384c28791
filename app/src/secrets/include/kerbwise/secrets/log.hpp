#pragma once
// The log target of the secret store. Its lines name keys and folders, never
// a secret's value.

#include "base/log.hpp"

namespace kerbwise::secrets {

inline constinit base::log::Target secrets_log{"kerbwise::secrets"};

} // namespace kerbwise::secrets
