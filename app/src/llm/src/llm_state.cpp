/*
 * Builds the assistant's starting state from the settings, or gives the reason why no HTTP client
 * is available.
 */
#include "kerbwise/llm/llm_state.hpp"

namespace kerbwise::llm {

std::expected<Shared<LlmState>, std::string> make_llm_state(const AssistantSettings& settings) {
    if (auto available = desktop::HttpClient::available(); !available)
        return std::unexpected(available.error());
    LlmState llm;
    llm.endpoint = settings.maker_base_url;
    while (llm.endpoint.ends_with('/'))
        llm.endpoint.pop_back();
    llm.client = std::make_shared<desktop::HttpClient>(settings.client_options);
    return make_shared_state<LlmState>(std::move(llm));
}

} // namespace kerbwise::llm
