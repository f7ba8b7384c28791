#include "kerbwise/session_token_commands.hpp"

#include "base/json/command_args.hpp"
#include "base/json/write.hpp"
#include "kerbwise/log.hpp"

namespace kerbwise {

namespace {

// A sign-in link waits in the slot only while nobody is signed in: once a
// sign-in begins or ends, a link left there (a second start may hand one over
// at any time, from any local program) would later sign into its account.
asio::awaitable<void> drop_pending_deep_link(const PendingDeepLink& slot) {
    (co_await slot->lock())->reset();
}

asio::awaitable<base::CommandResult>
set_auth_token(nlohmann::json args, std::shared_ptr<SessionToken> session, PendingDeepLink pending) {
    auto token = base::json::read_command_arg<std::string>(args, "set_auth_token", "token");
    if (!token)
        co_return base::refuse(token.error());
    auto stored = co_await session->value->lock();
    *stored = std::move(*token); // opaque: neither checked nor logged
    co_await drop_pending_deep_link(pending);
    shell_log.info("Auth token set");
    co_return base::answer_null();
}

asio::awaitable<base::CommandResult> get_auth_token(std::shared_ptr<SessionToken> session) {
    std::optional<std::string> token;
    {
        auto stored = co_await session->value->lock();
        token = *stored;
    }
    co_return base::answer(token);
}

// Clears the session token and every copy a module keeps of it.
asio::awaitable<base::CommandResult> clear_auth_token(std::shared_ptr<SessionToken> session,
                                                      PendingDeepLink pending) {
    auto stored = co_await session->value->lock();
    stored->reset();
    for (const auto& forget : session->copies)
        co_await forget();
    co_await drop_pending_deep_link(pending);
    shell_log.info("Auth token cleared");
    co_return base::answer_null();
}

asio::awaitable<base::CommandResult> take_pending_deep_link(PendingDeepLink slot) {
    std::optional<std::string> link;
    {
        auto pending = co_await slot->lock();
        link = std::exchange(*pending, std::nullopt);
    }
    co_return base::answer(link);
}

} // namespace

asio::awaitable<void> store_pending_deep_link(PendingDeepLink slot, std::string link) {
    auto pending = co_await slot->lock();
    *pending = std::move(link);
}

std::expected<void, std::string> provide_session_token_commands(AppCommandRouter& router,
                                                                std::shared_ptr<SessionToken> token,
                                                                PendingDeepLink pending_deep_link) {
    KW_TRY(router.provide("set_auth_token", AsyncCommand([token, pending_deep_link](nlohmann::json args) {
                              return set_auth_token(std::move(args), token, pending_deep_link);
                          })));
    KW_TRY(router.provide("get_auth_token",
                          AsyncCommand([token](nlohmann::json) { return get_auth_token(token); })));
    KW_TRY(router.provide("clear_auth_token", AsyncCommand([token, pending_deep_link](nlohmann::json) {
                              return clear_auth_token(token, pending_deep_link);
                          })));
    KW_TRY(router.provide("take_pending_deep_link", AsyncCommand([pending_deep_link](nlohmann::json) {
                              return take_pending_deep_link(pending_deep_link);
                          })));
    return {};
}

} // namespace kerbwise
