#pragma once
// What a caller asks of one connect of the iRacing adapter beyond its wait.

#include <chrono>
#include <optional>
#include <string>

namespace sim_bridge::adapters::iracing {

struct ConnectOptions {
    // When the simulator's memory is not ready by then (on the timing's
    // clock), connect gives up without a warning. Nothing: no limit.
    std::optional<std::chrono::steady_clock::time_point> give_up;
    // The reason of a refusal the caller has reported already: a memory
    // refused for this reason again is logged at debug level only, so a
    // refusal that lasts is warned about once.
    std::optional<std::string> reported_refusal;
};

} // namespace sim_bridge::adapters::iracing
