#pragma once
// The simulator writes some values exactly as people typed them (driver,
// team, car and setup names), without YAML quoting. A "#" starts a comment, a
// leading "?" or "- " changes the structure, a quote or a stray line break
// breaks the document, and one odd name would blank the whole session. These
// values are quoted before the text is parsed.

#include <array>
#include <string>
#include <string_view>

namespace sim_bridge::adapters::iracing::shared_memory {

inline constexpr std::array<std::string_view, 7> free_text_keys = {
    "UserName",        "TeamName",      "AbbrevName",         "Initials",
    "DriverSetupName", "CarScreenName", "CarScreenNameShort",
};

// Rewrites every `Key: value` line of a free-text key (also as the first key
// of a list item, `- Key: value`) with the value double-quoted. The value is
// the rest of the line, blanks trimmed, joined with the lines that follow
// while they look like no YAML line of their own (the rest of a name that
// held a line break). A value that is already one well-formed quoted scalar
// stays as it is.
std::string quote_free_text_values(std::string_view yaml);

} // namespace sim_bridge::adapters::iracing::shared_memory
