/*
 * Gives each simulator type its name by using the enum's value as an index, so both must keep the
 * same order.
 */
#include "sim_bridge/provider/auto_detect/simulator_type.hpp"

#include <array>

namespace sim_bridge {

std::string_view name(SimulatorType type) {
    static constexpr std::array<std::string_view, 10> names = {
        "IRacing",        "LeMansUltimate", "AssettoCorsa", "Acc",    "RFactor2",
        "Automobilista2", "DirtRally2",     "RaceRoom",     "BeamNG", "Unknown",
    };
    return names[static_cast<std::size_t>(type)];
}

} // namespace sim_bridge
