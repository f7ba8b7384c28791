#pragma once
// The session information: the simulator's YAML text, written in
// Windows-1252, turned into a typed document.

#include "sim_bridge/adapters/iracing/shared_memory/yaml_value.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace sim_bridge::adapters::iracing::shared_memory {

// Decodes Windows-1252, quotes the free-text values (free_text_quoting.hpp)
// and parses the first YAML document. The error is the YAML reader's message.
std::expected<YamlValue, std::string> parse_session_info(std::string_view windows1252_text);

// Parses the first YAML document of UTF-8 text; an empty text is a null
// document. Aliases are expanded; a document that would grow beyond about one
// node per byte of text through them is refused.
std::expected<YamlValue, std::string> parse_yaml(std::string_view text);

} // namespace sim_bridge::adapters::iracing::shared_memory
