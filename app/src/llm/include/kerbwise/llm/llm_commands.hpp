#pragma once
// The assistant services' commands in the application router: the chat, its
// provider settings, the local model server, and the maker's server's tool,
// speech and transcription calls.

#include "kerbwise/command_router.hpp"
#include "kerbwise/llm/assistant_settings.hpp"
#include "kerbwise/session_token.hpp"

#include <expected>
#include <string>

namespace kerbwise::llm {

// The assistant's state is made here; its copy of the session token is
// forgotten when the driver signs out. Fails when no HTTP client can be made.
std::expected<void, std::string> provide_llm_commands(AppCommandRouter& router, AssistantSettings settings,
                                                      std::shared_ptr<SessionToken> session_token);

} // namespace kerbwise::llm
