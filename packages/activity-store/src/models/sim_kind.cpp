/*
 * Holds the simulator catalogue and turns text into a SimKind. info picks a row by the
 * enumerator's value, and the code, name and feature lookups go through it, while text is matched
 * against the separate alias table. The available and unavailable lists filter the same range
 * through supports, so a feature that is in one is not in the other, and both keep the range's
 * order.
 */
#include "activity_store/models/sim_kind.hpp"

#include "base/text.hpp"

#include <bitset>

namespace activity_store {
namespace {

struct SimInfo {
    std::string_view database_code;
    std::string_view display_name;
    // One letter per feature in declaration order: Y supported, - not.
    std::string_view matrix;
};

// Rows must stand in SimKind's declaration order. A letter's position is the feature's value: the
// "dr2" row has Y at 1, 2, 5 and 13, so those four are supported. A new feature needs a letter in
// every row, because supports reads the position without a range check.
constexpr std::array<SimInfo, sim_kind_count> sims = {{
    //                                                      0         1
    //                                                      01234567890123456789
    {"iracing", "iRacing", "YYYYYYYYYYYYYYYYYYYY"},
    {"lmu", "Le Mans Ultimate", "-YYY-YYY--YYYYYYYYYY"},
    {"acc", "Assetto Corsa Competizione", "-YYYYYYYY-YYYYYYYY-Y"},
    {"ac", "Assetto Corsa", "-YYY-YY---YYYY-YY---"},
    {"rf2", "rFactor 2", "-YYY-YYY--YYYYYYY-YY"},
    {"ams2", "Automobilista 2", "-YYY-YYY--YYYY-YYYY-"},
    {"dr2", "Dirt Rally 2.0", "-YY--Y-------Y------"},
    {"r3e", "RaceRoom Racing Experience", "-YYY-YY---YYYYYYY---"},
    {"unknown", "Unknown", "--------------------"},
}};

struct Alias {
    std::string_view text;
    SimKind sim;
};

// The texts must be lower case, since the input is lower-cased before it is compared. Each
// database_code in sims is listed here as well, so a code can be turned back into a SimKind.
constexpr std::array<Alias, 19> aliases = {{
    {"iracing", SimKind::IRacing},
    {"ir", SimKind::IRacing},
    {"lmu", SimKind::LeMansUltimate},
    {"lemansultimate", SimKind::LeMansUltimate},
    {"le_mans_ultimate", SimKind::LeMansUltimate},
    {"acc", SimKind::AssettoCorsaCompetizione},
    {"assettocorsacompetizione", SimKind::AssettoCorsaCompetizione},
    {"ac", SimKind::AssettoCorsa},
    {"assettocorsa", SimKind::AssettoCorsa},
    {"rf2", SimKind::RFactor2},
    {"rfactor2", SimKind::RFactor2},
    {"ams2", SimKind::Automobilista2},
    {"automobilista2", SimKind::Automobilista2},
    {"dr2", SimKind::DirtRally2},
    {"dirtrally2", SimKind::DirtRally2},
    {"dirt_rally_2", SimKind::DirtRally2},
    {"r3e", SimKind::RaceRoom},
    {"raceroom", SimKind::RaceRoom},
    {"unknown", SimKind::Other},
}};

const SimInfo& info(SimKind sim) {
    return sims[static_cast<std::size_t>(sim)];
}

} // namespace

// The whole text has to match, spaces included: "RFactor2" finds RFactor2, but "rFactor 2" gives
// Other.
SimKind sim_kind_from_str(std::string_view text) {
    // ASCII lower-casing gives the same answers as full Unicode lower-casing
    // here: no non-ASCII character lower-cases into one of the aliases.
    std::string lower = base::text::ascii_lower(text);
    for (const auto& alias : aliases)
        if (alias.text == lower)
            return alias.sim;
    // Unmatched text gets the same answer as the alias "unknown", so callers cannot tell the two
    // apart.
    return SimKind::Other;
}

std::string_view database_code(SimKind sim) {
    return info(sim).database_code;
}

std::string_view display_name(SimKind sim) {
    return info(sim).display_name;
}

bool supports(SimKind sim, SimFeature feature) {
    return info(sim).matrix[static_cast<std::size_t>(feature)] == 'Y';
}

std::vector<SimFeature> available_features(SimKind sim) {
    std::vector<SimFeature> out;
    for (SimFeature feature : all_sim_features())
        if (supports(sim, feature))
            out.push_back(feature);
    return out;
}

std::vector<SimFeature> unavailable_features(SimKind sim) {
    std::vector<SimFeature> out;
    for (SimFeature feature : all_sim_features())
        if (!supports(sim, feature))
            out.push_back(feature);
    return out;
}

} // namespace activity_store
