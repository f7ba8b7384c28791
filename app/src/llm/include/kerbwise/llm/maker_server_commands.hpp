#pragma once
// The assistant's calls to the maker's server with the driver's session
// token: a server-side tool, speech synthesis and transcription. Each holds
// the session-token lock for its whole exchange, so they run one at a time
// in the order they were asked for (the page plays speech clips in the order
// they arrive) and sign-in and sign-out wait for them. Audio crosses the
// bridge as bytes both ways: transcribe_audio takes `audioData` as a
// Uint8Array (or the array of numbers of earlier pages), text_to_speech
// answers its audio as bytes.

#include "base/command_result.hpp"
#include "base/json/fields.hpp"
#include "kerbwise/llm/assistant_settings.hpp"
#include "kerbwise/session_token.hpp"

#include <asio/awaitable.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kerbwise::llm {

inline constexpr std::string_view tool_failed_prefix = "Cloud tool failed: ";
inline constexpr std::string_view speech_failed_prefix = "TTS failed: ";
inline constexpr std::string_view transcription_failed_prefix = "Transcription failed: ";

struct TranscriptionResult {
    std::string text;
    std::optional<std::string> language;
    std::optional<float> duration;
};

constexpr auto record_description(std::type_identity<TranscriptionResult>) {
    using R = TranscriptionResult;
    return base::json::record<R>("TranscriptionResult", base::json::field<&R::text>("text"),
                                 base::json::field<&R::language>("language"),
                                 base::json::field<&R::duration>("duration"));
}

// What the reply of the transcription service says, leniently: members of
// the wrong kind read as empty text or none.
TranscriptionResult transcription_from_reply(const nlohmann::json& reply);

asio::awaitable<base::CommandResult> cloud_tool_call(nlohmann::json args, std::shared_ptr<SessionToken> token,
                                                     SharedSettings settings);
asio::awaitable<base::CommandResult> text_to_speech(nlohmann::json args, std::shared_ptr<SessionToken> token,
                                                    SharedSettings settings);
asio::awaitable<base::CommandResult>
transcribe_audio(nlohmann::json args, std::shared_ptr<SessionToken> token, SharedSettings settings);

} // namespace kerbwise::llm
