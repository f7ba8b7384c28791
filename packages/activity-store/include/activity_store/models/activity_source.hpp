#pragma once
// Which kind of application wrote a record.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

namespace activity_store {

enum class ActivitySource : std::uint8_t { Skimla, Kerbwise, Brastow, Import };

inline constexpr std::array<std::string_view, 4> activity_source_ids = {"skimla", "kerbwise", "brastow",
                                                                        "import"};

constexpr std::span<const std::string_view> enum_ids(std::type_identity<ActivitySource>) {
    return activity_source_ids;
}

// The id, which is both the JSON value and the stored text.
constexpr std::string_view source_id(ActivitySource source) {
    return activity_source_ids[static_cast<std::size_t>(source)];
}

std::string_view display_name(ActivitySource source);

// Exact ids only (case and length included); nothing otherwise.
std::optional<ActivitySource> activity_source_from_str(std::string_view text);

// A stored source text: unknown texts read as Import.
inline ActivitySource activity_source_from_stored(std::string_view text) {
    return activity_source_from_str(text).value_or(ActivitySource::Import);
}

} // namespace activity_store
