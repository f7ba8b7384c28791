#include "kerbwise/llm/llm_commands.hpp"

#include "kerbwise/llm/llm_chat.hpp"
#include "kerbwise/llm/local_model_server.hpp"
#include "kerbwise/llm/maker_server_commands.hpp"
#include "kerbwise/llm/provider_config.hpp"

#include "base/expected.hpp"
#include "base/json/command_args.hpp"

#include <memory>

namespace kerbwise::llm {

namespace {

asio::awaitable<base::CommandResult> chat_with_llm(nlohmann::json args, std::shared_ptr<AppState> state,
                                                   SharedSettings settings) {
    auto request = base::json::read_command_arg<LLMChatRequest>(args, "chat_with_llm", "request");
    if (!request)
        co_return base::refuse(request.error());
    auto chat = llm_chat(std::move(state), std::move(*request), *settings);
    auto response = co_await std::move(chat);
    co_return response ? base::answer(*response) : base::refuse(response.error());
}

} // namespace

std::expected<void, std::string> provide_llm_commands(AppCommandRouter& router, AssistantSettings settings) {
    // Each running body holds the settings itself.
    SharedSettings shared = std::make_shared<const AssistantSettings>(std::move(settings));
    auto with_settings = [shared](auto body) {
        return AsyncCommand([body, shared](nlohmann::json args, std::shared_ptr<AppState> state) {
            return body(std::move(args), std::move(state), shared);
        });
    };
    auto without_state = [shared](auto body) {
        return AsyncCommand(
            [body, shared](nlohmann::json args, std::shared_ptr<AppState>) { return body(std::move(args), shared); });
    };
    KW_TRY(router.provide("chat_with_llm", with_settings(chat_with_llm)));
    KW_TRY(router.provide("get_llm_config", AsyncCommand(get_llm_config)));
    KW_TRY(router.provide("set_llm_config", AsyncCommand(set_llm_config)));
    KW_TRY(router.provide("check_ollama", without_state(check_ollama)));
    KW_TRY(router.provide("list_ollama_installed_models", without_state(list_ollama_installed_models)));
    KW_TRY(router.provide("pull_ollama", without_state(pull_ollama)));
    KW_TRY(router.provide("cloud_tool_call", with_settings(cloud_tool_call)));
    KW_TRY(router.provide("text_to_speech", with_settings(text_to_speech)));
    KW_TRY(router.provide("transcribe_audio", with_settings(transcribe_audio)));
    return {};
}

} // namespace kerbwise::llm
