#pragma once
// The speech-recognition model files the voice settings offer, in the
// order every list shows them.

#include <optional>
#include <span>
#include <string_view>

namespace kerbwise::models {

enum class WhisperModelSize { Tiny, Base, Small, Medium, Large };

struct WhisperModel {
    WhisperModelSize size;
    std::string_view name;       // lower case, as the page and the events name it
    std::string_view file;       // the file in the models folder and in the repository
    std::string_view size_label; // shown to the user, not measured
};

std::span<const WhisperModel> whisper_models();
const WhisperModel& whisper_model(WhisperModelSize size);

// The name in any letter case ("Medium"); nothing for any other text.
std::optional<WhisperModelSize> whisper_model_from_name(std::string_view name);

} // namespace kerbwise::models
