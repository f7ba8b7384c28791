#include "page_settings_script.hpp"

#include "base/json/write.hpp"

namespace desktop::detail {

std::string page_settings_script(const nlohmann::json& settings) {
    // Settings may come from the environment: text that is not UTF-8 is
    // replaced rather than failing the window.
    std::string text = settings.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string literal;
    base::json::write_string(literal, text);
    return "Object.defineProperty(window, \"__KERBWISE_SETTINGS__\", "
           "{value: Object.freeze(JSON.parse(" +
           literal + ")), writable: false, configurable: false});";
}

} // namespace desktop::detail
