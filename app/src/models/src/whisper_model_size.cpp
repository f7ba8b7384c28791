#include "kerbwise/models/whisper_model_size.hpp"

#include "base/text.hpp"

#include <array>

namespace kerbwise::models {

namespace {
constexpr std::array<WhisperModel, 5> table{{
    {WhisperModelSize::Tiny, "tiny", "ggml-tiny.bin", "75 MB"},
    {WhisperModelSize::Base, "base", "ggml-base.bin", "142 MB"},
    {WhisperModelSize::Small, "small", "ggml-small.bin", "466 MB"},
    {WhisperModelSize::Medium, "medium", "ggml-medium.bin", "1.5 GB"},
    {WhisperModelSize::Large, "large", "ggml-large-v3.bin", "3.1 GB"},
}};
} // namespace

std::span<const WhisperModel> whisper_models() {
    return table;
}

const WhisperModel& whisper_model(WhisperModelSize size) {
    return table[static_cast<std::size_t>(size)];
}

std::optional<WhisperModelSize> whisper_model_from_name(std::string_view name) {
    // ASCII lower-casing is full lower-casing for these names: the one
    // non-ASCII letter that lower-cases to ASCII (KELVIN SIGN, to "k") is in none.
    std::string lower = base::text::ascii_lower(name);
    for (const auto& model : table)
        if (model.name == lower)
            return model.size;
    return std::nullopt;
}

} // namespace kerbwise::models
