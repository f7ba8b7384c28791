/*
 * Keeps the session token and the pending deep link in the shared state and lets the page set,
 * read, clear or take them. Each command works under the lock of the member it touches, and
 * clearing also reaches the two copies of the token held for requests.
 */
#include "kerbwise/session_token_commands.hpp"

#include "kerbwise/log.hpp"

#include "base/json/command_args.hpp"
#include "base/json/write.hpp"

namespace kerbwise {

asio::awaitable<base::CommandResult> set_auth_token(nlohmann::json args, std::shared_ptr<AppState> state) {
    // Read before the lock is taken, so a call without a usable token leaves the stored one
    // unchanged.
    auto token = base::json::read_command_arg<std::string>(args, "set_auth_token", "token");
    if (!token)
        co_return base::refuse(token.error());
    auto stored = co_await state->auth_token->lock();
    *stored = std::move(*token); // opaque: neither checked nor logged
    lib_log.info("Auth token set");
    co_return base::answer_null();
}

asio::awaitable<base::CommandResult> get_auth_token(nlohmann::json, std::shared_ptr<AppState> state) {
    std::optional<std::string> token;
    {
        auto stored = co_await state->auth_token->lock();
        // Copied out so the lock is released before the answer is built.
        token = *stored;
    }
    co_return base::answer(token);
}

asio::awaitable<base::CommandResult> clear_auth_token(nlohmann::json, std::shared_ptr<AppState> state) {
    // Held to the end, so get_auth_token or set_auth_token cannot run between clearing the token
    // and clearing its copies.
    auto stored = co_await state->auth_token->lock();
    stored->reset();
    {
        // The block releases this lock before the next is awaited, so the two copies are never
        // locked together.
        auto llm = co_await state->llm->lock();
        llm->auth_token.reset();
    }
    // After sign-out no racing-statistics request may carry the old token either.
    auto iracing = co_await state->iracing->lock();
    iracing->auth_token.reset();
    lib_log.info("Auth token cleared");
    co_return base::answer_null();
}

asio::awaitable<base::CommandResult> take_pending_deep_link(nlohmann::json, std::shared_ptr<AppState> state) {
    std::optional<std::string> link;
    {
        auto pending = co_await state->pending_deep_link->lock();
        // Read and emptied under one lock: of two calls, the second finds no link.
        link = std::exchange(*pending, std::nullopt);
    }
    co_return base::answer(link);
}

std::expected<void, std::string> provide_session_token_commands(AppCommandRouter& router) {
    KW_TRY(router.provide("set_auth_token", AsyncCommand(set_auth_token)));
    KW_TRY(router.provide("get_auth_token", AsyncCommand(get_auth_token)));
    KW_TRY(router.provide("clear_auth_token", AsyncCommand(clear_auth_token)));
    KW_TRY(router.provide("take_pending_deep_link", AsyncCommand(take_pending_deep_link)));
    return {};
}

} // namespace kerbwise
