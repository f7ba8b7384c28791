#pragma once
// The broad class of a detected activity. Its text is what the record stores
// in `category`.

#include <array>
#include <cstdint>
#include <string_view>

namespace activity_store::detector {

// The detector never produces Session; the value keeps its place in the
// stored numbering.
enum class ActivityCategory : std::uint8_t { Incident, Position, Lap, Pit, Flag, Session };

inline constexpr std::array<std::string_view, 6> activity_category_texts = {
    "incident", "position", "lap", "pit", "flag", "session"};

constexpr std::string_view category_text(ActivityCategory category) {
    return activity_category_texts[static_cast<std::size_t>(category)];
}

} // namespace activity_store::detector
