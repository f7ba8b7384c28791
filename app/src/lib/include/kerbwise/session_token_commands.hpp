#pragma once
// The session token the page hands over after sign-in, and the deep link a
// second start left for it: set_auth_token, get_auth_token,
// clear_auth_token, take_pending_deep_link. All four are asynchronous.

#include "kerbwise/command_router.hpp"

namespace kerbwise {

asio::awaitable<base::CommandResult> set_auth_token(nlohmann::json args, std::shared_ptr<AppState> state);
asio::awaitable<base::CommandResult> get_auth_token(nlohmann::json args, std::shared_ptr<AppState> state);
// Clears the session token and both copies of it (language model and racing statistics).
asio::awaitable<base::CommandResult> clear_auth_token(nlohmann::json args, std::shared_ptr<AppState> state);
asio::awaitable<base::CommandResult> take_pending_deep_link(nlohmann::json args, std::shared_ptr<AppState> state);

std::expected<void, std::string> provide_session_token_commands(AppCommandRouter& router);

} // namespace kerbwise
