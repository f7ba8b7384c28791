#pragma once
// The log target of transcription on this machine.

#include "base/log.hpp"

namespace kerbwise::transcriber {

inline constinit base::log::Target transcriber_log{"kerbwise::transcriber"};

} // namespace kerbwise::transcriber
