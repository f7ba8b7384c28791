#pragma once
// One chat exchange with the language model the settings name: the maker's
// server, a local model server or an OpenAI-compatible endpoint. The
// language-model state stays locked for the whole exchange, so chats run one
// at a time in the order they came, and the settings never change under one.

#include "desktop/http_client.hpp"
#include "kerbwise/llm/assistant_settings.hpp"
#include "kerbwise/llm/chat_request.hpp"
#include "kerbwise/llm/chat_response.hpp"
#include "kerbwise/llm/llm_state.hpp"
#include "kerbwise/llm/provider_requests.hpp"

#include <asio/awaitable.hpp>
#include <expected>
#include <memory>
#include <string>

namespace kerbwise::llm {

inline constexpr std::string_view no_choice_message = "No response choice";
inline constexpr std::string_view request_failed_prefix = "Request failed: ";
inline constexpr std::string_view api_error_prefix = "API error: ";
inline constexpr std::string_view ollama_error_prefix = "Ollama error: ";
inline constexpr std::string_view ollama_chat_path = "/api/chat";
// Followed by the endpoint the settings name.
inline constexpr std::string_view cloud_endpoint_refused_prefix =
    "Cloud chat refused: the session token goes only to the maker's server, not to ";
inline constexpr std::string_view openai_chat_path = "/v1/chat/completions";

// Writes the body (compact JSON) into the request, with Content-Type
// "application/json" unless the request names one.
void build_openai_request(desktop::HttpRequest& request, const OpenAIChatRequest& body);

// A provider's answer as the chat's result: its status, then its body in the
// provider's form.
std::expected<LLMChatResponse, std::string> read_chat_reply(LlmProvider provider,
                                                            const desktop::HttpResponse& response);

asio::awaitable<std::expected<LLMChatResponse, std::string>>
llm_chat(Shared<LlmState> state, LLMChatRequest request, const AssistantSettings& settings);

} // namespace kerbwise::llm
