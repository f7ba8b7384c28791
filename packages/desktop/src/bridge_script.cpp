/*
 * Makes a window's bridge script from a copy of the shared source, with the token, label and
 * endpoint put in place of their placeholders.
 */
#include "bridge_script.hpp"

#include "base/json/write.hpp"
#include "bridge_source.hpp"

namespace desktop::detail {

namespace {
// Replaces the quoted placeholder with a JSON string literal of `value`.
void fill(std::string& script, std::string_view placeholder, std::string_view value) {
    // The search includes the quotes because the literal brings its own: with the label main,
    // "@LABEL@" becomes "main". Only the first occurrence is replaced.
    std::string quoted_placeholder = "\"" + std::string(placeholder) + "\"";
    std::string literal;
    base::json::write_string(literal, value);
    auto at = script.find(quoted_placeholder);
    if (at != std::string::npos)
        script.replace(at, quoted_placeholder.size(), literal);
}
} // namespace

std::string bridge_script(std::string_view label, std::string_view token, std::string_view bytes_endpoint) {
    std::string script(bridge_source);
    fill(script, "@TOKEN@", token);
    fill(script, "@LABEL@", label);
    fill(script, "@ENDPOINT@", bytes_endpoint);
    return script;
}

} // namespace desktop::detail
