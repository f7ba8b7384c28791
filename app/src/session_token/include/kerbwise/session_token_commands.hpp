#pragma once
// The session token the page hands over after sign-in, and the deep link a
// second start left for it: set_auth_token, get_auth_token,
// clear_auth_token, take_pending_deep_link, all asynchronous.

#include "kerbwise/command_router.hpp"
#include "kerbwise/session_token.hpp"

namespace kerbwise {

std::expected<void, std::string> provide_session_token_commands(AppCommandRouter& router,
                                                                std::shared_ptr<SessionToken> token,
                                                                PendingDeepLink pending_deep_link);

} // namespace kerbwise
