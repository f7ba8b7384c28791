#pragma once
// The racing-statistics commands in the application router: career, personal
// bests, recent races and profile (of the signed-in driver, or of the member
// `custId` names) and the driver search, through the maker's server.

#include "kerbwise/command_router.hpp"

#include <expected>
#include <string>

namespace kerbwise::iracing {

std::expected<void, std::string> provide_iracing_commands(AppCommandRouter& router, std::string maker_base_url);

} // namespace kerbwise::iracing
