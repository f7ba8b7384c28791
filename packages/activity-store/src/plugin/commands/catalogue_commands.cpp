// The simulator catalogue: fixed data, read from the store's enumerations.

#include "../../telemetry/command_support.hpp"
#include "activity_store/models/sim_kind.hpp"
#include "command_bodies.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace activity_store::plugin {

using base::json::CommandArgs;

// The arguments are read in turn and the first failure ends the command, so when both are bad the
// answer speaks of "sim".
base::CommandResult sim_supports_feature(const CommandArgs& args) {
    auto sim = KW_TRY(args.required<SimKind>("sim"));
    auto feature = KW_TRY(args.required<SimFeature>("feature"));
    return base::answer(supports(sim, feature));
}

base::CommandResult sim_available_features(const CommandArgs& args) {
    auto sim = KW_TRY(args.required<SimKind>("sim"));
    return base::answer(available_features(sim));
}

// Gives the features that sim_available_features leaves out for the same simulator.
base::CommandResult sim_unavailable_features(const CommandArgs& args) {
    auto sim = KW_TRY(args.required<SimKind>("sim"));
    return base::answer(unavailable_features(sim));
}

base::CommandResult sim_get_all(const CommandArgs&) {
    // The range is copied into a vector, so that it is answered as a list of kinds like the
    // feature lists above.
    auto all = all_sim_kinds();
    return base::answer(std::vector<SimKind>(all.begin(), all.end()));
}

base::CommandResult sim_display_name(const CommandArgs& args) {
    auto sim = KW_TRY(args.required<SimKind>("sim"));
    return base::answer(std::string(display_name(sim)));
}

// Reads plain text and leaves the matching to sim_kind_from_str, so an unknown name is answered
// with SimKind::Other and not refused. "IR" gives IRacing.
base::CommandResult sim_from_string(const CommandArgs& args) {
    auto text = KW_TRY(args.required<std::string>("s"));
    return base::answer(sim_kind_from_str(text));
}

} // namespace activity_store::plugin
