#pragma once
// The simulators of the activity store: each with its JSON id, its database
// code and its display name, and the features it offers.

#include "activity_store/models/sim_feature.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

namespace activity_store {

enum class SimKind : std::uint8_t {
    IRacing,
    LeMansUltimate,
    AssettoCorsaCompetizione,
    AssettoCorsa,
    RFactor2,
    Automobilista2,
    DirtRally2,
    RaceRoom,
    Other,
};

inline constexpr std::size_t sim_kind_count = 9;

inline constexpr std::array<std::string_view, sim_kind_count> sim_kind_ids = {
    "i_racing",      "le_mans_ultimate", "assetto_corsa_competizione",
    "assetto_corsa", "r_factor2",        "automobilista2",
    "dirt_rally_2",  "race_room",        "other",
};

constexpr std::span<const std::string_view> enum_ids(std::type_identity<SimKind>) {
    return sim_kind_ids;
}

// Every simulator, in declaration order.
constexpr std::array<SimKind, sim_kind_count> all_sim_kinds() {
    std::array<SimKind, sim_kind_count> all{};
    for (std::size_t i = 0; i < sim_kind_count; ++i)
        all[i] = static_cast<SimKind>(i);
    return all;
}

// Reads a simulator from free text: letter case ignored, nothing trimmed,
// then an exact alias ("iracing", "ir", "lmu", …). Anything else is Other.
SimKind sim_kind_from_str(std::string_view text);

// The text the `sim` column holds ("iracing", …, "unknown").
std::string_view database_code(SimKind sim);

// The name shown to people ("iRacing", …, "Unknown").
std::string_view display_name(SimKind sim);

bool supports(SimKind sim, SimFeature feature);

// The features the simulator offers, and those it does not, in feature order.
std::vector<SimFeature> available_features(SimKind sim);
std::vector<SimFeature> unavailable_features(SimKind sim);

} // namespace activity_store
