/*
 * Builds an error's display text by using the numeric value of its kind as an index into the
 * prefixes, whose order must therefore match the enum's.
 */
#include "sim_bridge/error.hpp"

#include <array>
#include <string_view>

namespace sim_bridge {

std::string SimBridgeError::to_string() const {
    static constexpr std::array<std::string_view, 9> prefixes = {
        "Not connected: ",
        "Unsupported platform: ",
        "Feature unavailable: ",
        "Parse error: ",
        "Timeout: ",
        "Adapter unavailable: ",
        "Simulator error: ",
        "Internal error: ",
        "",
    };
    return std::string(prefixes[static_cast<std::size_t>(m_kind)]) + m_message;
}

} // namespace sim_bridge
