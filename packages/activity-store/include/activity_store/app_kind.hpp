#pragma once
// The kinds of application that share `activities.db` and take part in the
// detector election. Each records under the activity source of its name.

#include "activity_store/models/activity_source.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace activity_store {

enum class AppKind : std::uint8_t { Skimla, Kerbwise, Brastow };

// The lower-case id, the first part of an instance id ("kerbwise").
constexpr std::string_view app_kind_id(AppKind kind) {
    constexpr std::array<std::string_view, 3> ids = {"skimla", "kerbwise", "brastow"};
    return ids[static_cast<std::size_t>(kind)];
}

// As start-up lines show it ("Kerbwise").
constexpr std::string_view display_name(AppKind kind) {
    constexpr std::array<std::string_view, 3> names = {"Skimla", "Kerbwise", "Brastow"};
    return names[static_cast<std::size_t>(kind)];
}

// The source an application of this kind writes its records as.
constexpr ActivitySource activity_source_of(AppKind kind) {
    constexpr std::array<ActivitySource, 3> sources = {ActivitySource::Skimla, ActivitySource::Kerbwise,
                                                       ActivitySource::Brastow};
    return sources[static_cast<std::size_t>(kind)];
}

} // namespace activity_store
