#pragma once
// The racing-statistics commands in the application router: career, personal
// bests, recent races and profile (of the signed-in driver, or of the member
// `custId` names) and the driver search, through the maker's server.

#include "desktop/http_client.hpp"
#include "kerbwise/command_router.hpp"
#include "kerbwise/session_token.hpp"

#include <expected>
#include <string>

namespace kerbwise::iracing {

struct StatisticsSettings {
    std::string maker_base_url; // the maker's server: https, no trailing slash
    desktop::HttpClientOptions client_options = desktop::HttpClientOptions::following_redirects();
};

// The statistics client's state is made here; its copy of the session token
// is forgotten when the driver signs out. Fails when no HTTP client can be made.
std::expected<void, std::string> provide_iracing_commands(AppCommandRouter& router,
                                                          StatisticsSettings settings,
                                                          std::shared_ptr<SessionToken> session_token);

} // namespace kerbwise::iracing
