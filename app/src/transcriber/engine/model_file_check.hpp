#pragma once
// The whole layout of a speech-model file, walked before the engine reads
// it: the engine's own loader trusts every count and length in the file (a
// file cut short loads as an empty model, a hostile count writes past its
// buffers, an unknown weight type aborts the process), so nothing reaches it
// that does not hold together from the magic to the last byte.

#include "kerbwise/transcriber/engine_protocol.hpp"

#include <expected>
#include <filesystem>
#include <string>

namespace kerbwise::transcriber {

struct ModelFileProblem {
    LoadFailure kind;
    std::string reason;
};

std::expected<void, ModelFileProblem> check_model_file(const std::filesystem::path& path);

} // namespace kerbwise::transcriber
