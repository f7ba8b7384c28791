#pragma once
// The local model server's commands: whether it answers, which models it
// has, and pulling one. They always ask the server of this machine (never
// the chat's configured endpoint), send no token and take no lock; each
// makes its own client.

#include "base/command_result.hpp"
#include "kerbwise/llm/assistant_settings.hpp"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

namespace kerbwise::llm {

inline constexpr std::string_view version_path = "/api/version";
inline constexpr std::string_view tags_path = "/api/tags";
inline constexpr std::string_view pull_path = "/api/pull";
inline constexpr std::string_view connect_failed_prefix = "Failed to connect to Ollama: ";
inline constexpr std::string_view not_available_message = "Ollama not available";
inline constexpr std::string_view pull_failed_prefix = "Failed to pull model: ";

asio::awaitable<base::CommandResult> check_ollama(nlohmann::json args, SharedSettings settings);
asio::awaitable<base::CommandResult> list_ollama_installed_models(nlohmann::json args,
                                                                  SharedSettings settings);
asio::awaitable<base::CommandResult> pull_ollama(nlohmann::json args, SharedSettings settings);

} // namespace kerbwise::llm
