/*
 * Puts the shared-memory backend behind a status record that is written and copied under a lock. A
 * connection attempt runs in the backend, then its outcome is logged and stored in the status. The
 * queries first check the connection and fail with a not-connected error without one; otherwise
 * they pass the backend's result on unchanged, so they are of use only after a successful connect.
 */
#include "sim_bridge/adapters/iracing/iracing_adapter.hpp"

#include "base/log.hpp"

namespace sim_bridge::adapters::iracing {
namespace {

inline constinit base::log::Target iracing_log{"sim_bridge::adapters::iracing"};

constexpr std::string_view no_connection = "No iRacing connection";

} // namespace

IRacingAdapter::IRacingAdapter(IRacingTiming timing)
    : m_status(std::make_shared<StatusSlot>()), m_backend(std::move(timing)) {}

SimResult<void> IRacingAdapter::connect(std::stop_token stop, const ConnectOptions& options) {
    auto connected = m_backend.connect(stop, options);
    // A cancelled attempt leaves the status as it was: it says nothing about whether the simulator
    // runs.
    if (!connected && stop.stop_requested())
        return connected;
    // A refusal the caller has already reported drops to debug level, so repeated attempts do not
    // repeat the same warning.
    if (!connected && refusal() && refusal() != options.reported_refusal)
        iracing_log.warn("Shared-memory reader connection failed: {}", connected.error());
    else if (!connected)
        iracing_log.debug("Shared-memory reader connection failed: {}", connected.error());
    if (m_backend.is_connected()) {
        set_status(true, std::nullopt);
        return {};
    }
    set_status(false, "Could not connect to iRacing");
    return std::unexpected(SimBridgeError::not_connected("iRacing not running or not accessible"));
}

SimResult<SimTelemetry> IRacingAdapter::telemetry() const {
    if (!is_connected())
        return std::unexpected(SimBridgeError::not_connected(std::string(no_connection)));
    return m_backend.telemetry();
}

SimResult<SimSessionInfo> IRacingAdapter::session_info() const {
    if (!is_connected())
        return std::unexpected(SimBridgeError::not_connected(std::string(no_connection)));
    return m_backend.session_info();
}

SimResult<SimStandings> IRacingAdapter::standings(std::stop_token stop) const {
    if (!is_connected())
        return std::unexpected(SimBridgeError::not_connected(std::string(no_connection)));
    return m_backend.standings(stop);
}

void IRacingAdapter::set_status(bool connected, std::optional<std::string> error) {
    std::unique_lock lock(m_status->lock);
    AdapterStatus& status = m_status->status;
    status.connected = connected;
    status.last_error = std::move(error);
    if (connected) {
        status.quality = 1.0f;
        status.last_connected_ms = wall_clock_ms();
    } else {
        // last_connected_ms is left alone here, so it keeps the time of the last successful
        // connect.
        status.quality = 0.0f;
    }
}

AdapterStatus IRacingAdapter::status() const {
    std::shared_lock lock(m_status->lock);
    return m_status->status;
}

} // namespace sim_bridge::adapters::iracing
