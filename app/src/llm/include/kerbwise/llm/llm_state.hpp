#pragma once
// The assistant's own state: the language-model provider settings the page
// pushed, the copy of the session token the cloud chat sends, and the client
// the chats go through. A chat holds it locked for its whole exchange.

#include "base/json/fields.hpp"
#include "desktop/http_client.hpp"
#include "kerbwise/llm/assistant_settings.hpp"
#include "kerbwise/shared_state.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kerbwise::llm {

enum class LlmProvider { Cloud, Ollama, Custom };
inline constexpr std::array<std::string_view, 3> llm_provider_ids{"cloud", "ollama", "custom"};
constexpr std::span<const std::string_view> enum_ids(std::type_identity<LlmProvider>) {
    return llm_provider_ids;
}

struct LlmState {
    std::string endpoint; // the maker's server: https, no path, no trailing slash
    std::string model = "gpt-5-mini";
    std::optional<std::string> auth_token; // copy of the session token, taken by set_llm_config
    float temperature = 1.0f;
    std::uint32_t max_tokens = 1024;
    LlmProvider provider = LlmProvider::Cloud;
    std::shared_ptr<const desktop::HttpClient> client;
};

// The settings at their initial values: the cloud chat on the maker's
// server (its base without a trailing slash), through a client of the
// settings' options. Fails when no HTTP client can be made.
std::expected<Shared<LlmState>, std::string> make_llm_state(const AssistantSettings& settings);

} // namespace kerbwise::llm
