/*
 * Gives the display name of an ActivitySource and finds the source for an identifier. Both use the
 * enumerator's value as an array index, so both arrays must keep the enumeration's order.
 * Identifiers are compared exactly, and an unknown one gives nullopt.
 */
#include "activity_store/models/activity_source.hpp"

namespace activity_store {

std::string_view display_name(ActivitySource source) {
    static constexpr std::array<std::string_view, 4> names = {"Skimla", "Kerbwise", "Brastow", "Import"};
    return names[static_cast<std::size_t>(source)];
}

std::optional<ActivitySource> activity_source_from_str(std::string_view text) {
    for (std::size_t i = 0; i < activity_source_ids.size(); ++i)
        if (activity_source_ids[i] == text)
            return static_cast<ActivitySource>(i);
    return std::nullopt;
}

} // namespace activity_store
