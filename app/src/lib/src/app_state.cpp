/*
 * Builds the shared state in one go, giving each member its own lock and its starting value. The
 * client check comes first, so a failure returns before anything is allocated.
 */
#include "kerbwise/app_state.hpp"

namespace kerbwise {

namespace {
template <class T, class... Args>
Shared<T> shared(Args&&... args) {
    return std::make_shared<desktop::AsyncLocked<T>>(std::forward<Args>(args)...);
}
} // namespace

std::expected<std::shared_ptr<AppState>, std::string> make_app_state(std::string server_base_url,
                                                                     const desktop::HttpClientOptions& client_options) {
    if (auto available = desktop::HttpClient::available(); !available)
        return std::unexpected(available.error());
    auto state = std::make_shared<AppState>();
    state->recorder = shared<AudioRecorderState>();
    state->audio_buffer = shared<std::vector<float>>();
    state->auth_token = shared<std::optional<std::string>>();
    state->pending_deep_link = shared<std::optional<std::string>>();
    LlmState llm;
    while (server_base_url.ends_with('/'))
        server_base_url.pop_back();
    llm.endpoint = std::move(server_base_url);
    // The language model and the statistics requests get separate clients with the same options.
    llm.client = std::make_shared<desktop::HttpClient>(client_options);
    state->llm = shared<LlmState>(std::move(llm));
    state->iracing =
        shared<IracingClientState>(IracingClientState{std::nullopt, std::make_shared<desktop::HttpClient>(client_options)});
    return state;
}

} // namespace kerbwise
