#pragma once
// The assistant services' commands in the application router: the chat, its
// provider settings, the local model server, and the maker's server's tool,
// speech and transcription calls.

#include "kerbwise/llm/assistant_settings.hpp"

#include "kerbwise/command_router.hpp"

#include <expected>
#include <string>

namespace kerbwise::llm {

std::expected<void, std::string> provide_llm_commands(AppCommandRouter& router, AssistantSettings settings);

} // namespace kerbwise::llm
