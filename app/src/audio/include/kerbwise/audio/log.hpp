#pragma once
// The log target of microphone capture.

#include "base/log.hpp"

namespace kerbwise::audio {

inline constinit base::log::Target audio_log{"kerbwise::audio"};

} // namespace kerbwise::audio
