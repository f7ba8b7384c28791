#pragma once
// The public repository the model files come from: its base address, with
// "/resolve/main/" and the file's name after it. KERBWISE_MODEL_REPOSITORY
// replaces the base (tests point it at a loopback server).

#include <string>
#include <string_view>

namespace kerbwise::models {

inline constexpr std::string_view model_repository_base = "https://huggingface.co/ggerganov/whisper.cpp";
inline constexpr const char* model_repository_variable = "KERBWISE_MODEL_REPOSITORY";

std::string model_download_address(std::string_view file);

} // namespace kerbwise::models
