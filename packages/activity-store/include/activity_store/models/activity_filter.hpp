#pragma once
// The criteria of an activity query. Every field is optional; an absent field
// restricts nothing.

#include "activity_store/models/activity_source.hpp"
#include "activity_store/models/sim_kind.hpp"
#include "base/json/fields.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace activity_store {

struct ActivityFilter {
    std::optional<std::string> session_id;
    std::optional<SimKind> sim;                         // accepted and kept; activities carry no simulator
    std::optional<std::vector<std::string>> categories; // empty: no criterion
    std::optional<std::vector<std::string>> types;      // empty: no criterion
    std::optional<std::int32_t> min_importance;
    std::optional<bool> player_only; // false: no criterion
    std::optional<ActivitySource> source;
    std::optional<std::int32_t> lap_start;
    std::optional<std::int32_t> lap_end;
    std::optional<double> time_start;
    std::optional<double> time_end;
    std::optional<std::int32_t> limit;
    std::optional<std::int32_t> offset; // only applied together with limit

    bool operator==(const ActivityFilter&) const = default;
};

constexpr auto record_description(std::type_identity<ActivityFilter>) {
    using base::json::field;
    using F = ActivityFilter;
    return base::json::record<F>("ActivityFilter", field<&F::session_id>("sessionId"), field<&F::sim>("sim"),
                                 field<&F::categories>("categories"), field<&F::types>("types"),
                                 field<&F::min_importance>("minImportance"),
                                 field<&F::player_only>("playerOnly"), field<&F::source>("source"),
                                 field<&F::lap_start>("lapStart"), field<&F::lap_end>("lapEnd"),
                                 field<&F::time_start>("timeStart"), field<&F::time_end>("timeEnd"),
                                 field<&F::limit>("limit"), field<&F::offset>("offset"));
}

} // namespace activity_store
