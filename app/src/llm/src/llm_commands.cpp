/*
 * Connects the assistant's commands to the router and hands each body what it runs on. One
 * LlmState is made first and shared by the chat and the two configuration commands, so a new
 * configuration reaches the next chat. The settings are moved into one shared read-only object,
 * and the session token goes to set_llm_config and to the commands that call the maker's server.
 * The state must be made before the settings are moved away.
 */
#include "kerbwise/llm/llm_commands.hpp"

#include "base/expected.hpp"
#include "base/json/command_args.hpp"
#include "kerbwise/llm/llm_chat.hpp"
#include "kerbwise/llm/local_model_server.hpp"
#include "kerbwise/llm/maker_server_commands.hpp"
#include "kerbwise/llm/provider_config.hpp"

#include <memory>

namespace kerbwise::llm {

namespace {

// A request that does not read is refused before the state is touched. The settings pointer stays
// in this coroutine's frame, so the object passed on by reference outlives the awaited chat.
asio::awaitable<base::CommandResult> chat_with_llm(nlohmann::json args, Shared<LlmState> state,
                                                   SharedSettings settings) {
    auto request = base::json::read_command_arg<LLMChatRequest>(args, "chat_with_llm", "request");
    if (!request)
        co_return base::refuse(request.error());
    auto chat = llm_chat(std::move(state), std::move(*request), *settings);
    auto response = co_await std::move(chat);
    co_return response ? base::answer(*response) : base::refuse(response.error());
}

} // namespace

std::expected<void, std::string> provide_llm_commands(AppCommandRouter& router, AssistantSettings settings,
                                                      std::shared_ptr<SessionToken> session_token) {
    auto state = KW_TRY(make_llm_state(settings));
    // set_llm_config copies the token into the state, so clearing the session alone would leave
    // chats signed in. This callback drops that copy, under the state's lock.
    session_token->copies.push_back(
        [state]() -> asio::awaitable<void> { (co_await state->lock())->auth_token.reset(); });
    // Each running body holds the settings itself.
    SharedSettings shared = std::make_shared<const AssistantSettings>(std::move(settings));
    // Adapts a body taking arguments, token and settings to the router's form, which passes
    // arguments alone.
    auto with_token = [shared, session_token](auto body) {
        return AsyncCommand([body, shared, session_token](nlohmann::json args) {
            return body(std::move(args), session_token, shared);
        });
    };
    auto with_settings = [shared](auto body) {
        return AsyncCommand([body, shared](nlohmann::json args) { return body(std::move(args), shared); });
    };
    // The state is passed by value, so a running chat keeps it alive by itself.
    KW_TRY(router.provide("chat_with_llm", AsyncCommand([state, shared](nlohmann::json args) {
                              return chat_with_llm(std::move(args), state, shared);
                          })));
    KW_TRY(router.provide("get_llm_config",
                          AsyncCommand([state](nlohmann::json) { return get_llm_config(state); })));
    KW_TRY(router.provide("set_llm_config", AsyncCommand([state, session_token](nlohmann::json args) {
                              return set_llm_config(std::move(args), session_token, state);
                          })));
    KW_TRY(router.provide("check_ollama", with_settings(check_ollama)));
    KW_TRY(router.provide("list_ollama_installed_models", with_settings(list_ollama_installed_models)));
    KW_TRY(router.provide("pull_ollama", with_settings(pull_ollama)));
    KW_TRY(router.provide("cloud_tool_call", with_token(cloud_tool_call)));
    KW_TRY(router.provide("text_to_speech", with_token(text_to_speech)));
    KW_TRY(router.provide("transcribe_audio", with_token(transcribe_audio)));
    return {};
}

} // namespace kerbwise::llm
