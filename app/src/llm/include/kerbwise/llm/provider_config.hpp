#pragma once
// The language-model provider settings the page pushes (set_llm_config) and
// may read back (get_llm_config). Both wait while a chat is in flight; the
// session token copy taken here is never answered.

#include "base/command_result.hpp"
#include "base/json/fields.hpp"
#include "kerbwise/llm/llm_state.hpp"
#include "kerbwise/session_token.hpp"

#include <asio/awaitable.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace kerbwise::llm {

inline constexpr std::string_view invalid_provider_message = "Invalid provider type";
inline constexpr std::string_view config_updated_message = "LLM config updated";

struct LLMProviderConfig {
    std::string provider_type; // "cloud", "ollama" or "custom"
    std::string endpoint;
    std::string model;
    float temperature = 0;
    std::uint32_t max_tokens = 0;
};

constexpr auto record_description(std::type_identity<LLMProviderConfig>) {
    using R = LLMProviderConfig;
    return base::json::record<R>(
        "LLMProviderConfig", base::json::field<&R::provider_type>("provider_type"),
        base::json::field<&R::endpoint>("endpoint"), base::json::field<&R::model>("model"),
        base::json::field<&R::temperature>("temperature"), base::json::field<&R::max_tokens>("max_tokens"));
}

// Exactly one of the provider ids (case-sensitive, nothing trimmed).
std::optional<LlmProvider> provider_from_type(std::string_view type);

asio::awaitable<base::CommandResult> get_llm_config(Shared<LlmState> state);
asio::awaitable<base::CommandResult>
set_llm_config(nlohmann::json args, std::shared_ptr<SessionToken> session, Shared<LlmState> state);

} // namespace kerbwise::llm
