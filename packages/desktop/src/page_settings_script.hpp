#pragma once
// The application's settings for its own pages, as a document-start script.

#include <nlohmann/json.hpp>
#include <string>

namespace desktop::detail {

// Defines a frozen window.__KERBWISE_SETTINGS__ holding `settings`. The JSON
// text goes in as a string literal that the page parses, never as script.
std::string page_settings_script(const nlohmann::json& settings);

} // namespace desktop::detail
