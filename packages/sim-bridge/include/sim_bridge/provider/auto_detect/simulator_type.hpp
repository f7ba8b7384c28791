#pragma once
// The racing simulators the bridge knows. Separate from the activity store's
// SimKind (another list, another order); nothing converts between the two.

#include <cstdint>
#include <fmt/format.h>
#include <string_view>

namespace sim_bridge {

enum class SimulatorType : std::uint8_t {
    IRacing,
    LeMansUltimate,
    AssettoCorsa,
    Acc,
    RFactor2,
    Automobilista2,
    DirtRally2,
    RaceRoom,
    BeamNG,
    Unknown,
};

// The variant name exactly as declared ("IRacing", "Acc").
std::string_view name(SimulatorType type);

} // namespace sim_bridge

template <>
struct fmt::formatter<sim_bridge::SimulatorType> : fmt::formatter<std::string_view> {
    auto format(sim_bridge::SimulatorType type, fmt::format_context& context) const {
        return fmt::formatter<std::string_view>::format(sim_bridge::name(type), context);
    }
};
