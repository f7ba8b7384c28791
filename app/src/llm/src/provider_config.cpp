/*
 * Reads and replaces the chat's configuration. Both commands work on the shared LlmState under its
 * lock, so they wait for whoever holds it. Setting a configuration also takes a fresh copy of the
 * session token, which is how a sign-in reaches the chat.
 */
#include "kerbwise/llm/provider_config.hpp"

#include "base/json/command_args.hpp"
#include "kerbwise/llm/log.hpp"

namespace kerbwise::llm {

// The index found is cast to the enum, so the ids must stand in the order of the enumerators,
// counted from zero.
std::optional<LlmProvider> provider_from_type(std::string_view type) {
    for (std::size_t index = 0; index < llm_provider_ids.size(); ++index)
        if (llm_provider_ids[index] == type)
            return static_cast<LlmProvider>(index);
    return std::nullopt;
}

asio::awaitable<base::CommandResult> get_llm_config(Shared<LlmState> state) {
    LLMProviderConfig config;
    {
        auto llm = co_await state->lock();
        config = {std::string(base::json::id_of(llm->provider)), llm->endpoint, llm->model, llm->temperature,
                  llm->max_tokens};
    }
    co_return base::answer(config);
}

asio::awaitable<base::CommandResult>
set_llm_config(nlohmann::json args, std::shared_ptr<SessionToken> session, Shared<LlmState> state) {
    auto config = base::json::read_command_arg<LLMProviderConfig>(args, "set_llm_config", "config");
    if (!config)
        co_return base::refuse(config.error());
    // Checked before any lock is taken, so a refused configuration leaves the state as it was.
    auto provider = provider_from_type(config->provider_type);
    if (!provider)
        co_return base::refuse(std::string(invalid_provider_message));
    // The session token first and on its own: copied, then let go.
    std::optional<std::string> token;
    {
        auto stored = co_await session->value->lock();
        token = *stored;
    }
    // This wait can last as long as a running chat. The session lock is already free, so nobody
    // who needs the token waits along.
    auto llm = co_await state->lock();
    llm->endpoint = std::move(config->endpoint);
    llm->model = std::move(config->model);
    llm->temperature = config->temperature;
    llm->max_tokens = config->max_tokens;
    llm->provider = *provider;
    // Replaced even when nobody is signed in, which empties an older copy.
    llm->auth_token = std::move(token);
    llm_log.info("{}", config_updated_message);
    co_return base::answer_null();
}

} // namespace kerbwise::llm
