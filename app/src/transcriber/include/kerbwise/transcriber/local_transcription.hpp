#pragma once
// The answer of transcribe_audio_local, of the same form as a transcription
// through the maker's server: the text, the language it was heard in, and
// the recording's length in seconds.

#include "base/json/fields.hpp"

#include <optional>
#include <string>

namespace kerbwise::transcriber {

struct LocalTranscription {
    std::string text;
    std::optional<std::string> language;
    std::optional<float> duration;
};

constexpr auto record_description(std::type_identity<LocalTranscription>) {
    using R = LocalTranscription;
    return base::json::record<R>("LocalTranscription", base::json::field<&R::text>("text"),
                                 base::json::field<&R::language>("language"),
                                 base::json::field<&R::duration>("duration"));
}

} // namespace kerbwise::transcriber
