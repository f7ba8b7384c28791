#pragma once
// The one error of the simulator bridge. Its display text goes into the
// daemon's log lines unchanged.

#include <cstdint>
#include <expected>
#include <fmt/format.h>
#include <string>

namespace sim_bridge {

class SimBridgeError {
  public:
    enum class Kind : std::uint8_t {
        NotConnected,
        UnsupportedPlatform,
        FeatureUnavailable,
        ParseError,
        Timeout,
        AdapterUnavailable,
        SimulatorError,
        InternalError,
        Other,
    };

    SimBridgeError(Kind kind, std::string message) : m_kind(kind), m_message(std::move(message)) {}

    static SimBridgeError not_connected(std::string message) {
        return SimBridgeError(Kind::NotConnected, std::move(message));
    }

    Kind kind() const { return m_kind; }
    const std::string& message() const { return m_message; }

    // The kind's prefix ("Not connected: ") followed by the message; Other
    // shows the message alone.
    std::string to_string() const;

    friend bool operator==(const SimBridgeError&, const SimBridgeError&) = default;

  private:
    Kind m_kind;
    std::string m_message;
};

template <class T>
using SimResult = std::expected<T, SimBridgeError>;

} // namespace sim_bridge

template <>
struct fmt::formatter<sim_bridge::SimBridgeError> : fmt::formatter<std::string_view> {
    auto format(const sim_bridge::SimBridgeError& error, fmt::format_context& context) const {
        return fmt::formatter<std::string_view>::format(error.to_string(), context);
    }
};
