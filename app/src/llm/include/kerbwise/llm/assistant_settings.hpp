#pragma once
// Where the assistant services send their requests, and how the clients they
// make for a single call behave. The program fills it from its fixed
// configuration; tests point it at loopback doubles.

#include "desktop/http_client.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace kerbwise::llm {

// The local model server of the driver's own machine.
inline constexpr std::string_view default_local_model_server = "http://localhost:11434";

struct AssistantSettings {
    std::string maker_base_url;      // the maker's server: https, no trailing slash
    std::string elevenlabs_voice_id; // the default voice of that speech service
    std::string local_model_server = std::string(default_local_model_server);
    // The clients made for one call (tool, speech, transcription and the
    // local model server's commands).
    desktop::HttpClientOptions client_options = desktop::HttpClientOptions::following_redirects();
};

// What a command body holds for as long as it runs.
using SharedSettings = std::shared_ptr<const AssistantSettings>;

} // namespace kerbwise::llm
