#pragma once
// The bridge's adapter for iRacing. The daemon's detection loop creates one
// when iRacing runs, connects it once and asks its three queries on every
// pass. Connecting waits until the simulator's memory is ready, then a state
// updater keeps the latest simulator state; the queries read that state, not
// the memory. A refused or lost connection is final: the loop makes a new
// adapter. Dropping an adapter stops its updater and waits for it.

#include "sim_bridge/adapters/iracing/iracing_timing.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/iracing_backend.hpp"
#include "sim_bridge/error.hpp"
#include "sim_bridge/sim_session_info.hpp"
#include "sim_bridge/sim_standings.hpp"
#include "sim_bridge/sim_telemetry.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string>

namespace sim_bridge::adapters::iracing {

inline constexpr std::string_view adapter_display_name = "iRacing (shared-memory reader)";

// Written by connect only; nothing in the system reads it, and a lost
// connection does not change it.
struct AdapterStatus {
    std::string display_name{adapter_display_name};
    bool connected = false;
    std::optional<std::string> last_error;
    float quality = 0.0f;
    std::optional<std::uint64_t> last_connected_ms;
};

class IRacingAdapter {
  public:
    // Opens nothing and starts nothing.
    explicit IRacingAdapter(IRacingTiming timing = {});

    // Returns once the simulator's memory is ready (the updater then runs) or
    // the reader refused it: NotConnected "iRacing not running or not
    // accessible". No time limit unless `options` give one; `stop` cancels
    // the wait.
    SimResult<void> connect(std::stop_token stop = {}, const ConnectOptions& options = {});

    // Why the reader refused the memory at connect ("iRacing SDK version
    // mismatch: expected 2, received 1"); nothing when it did not.
    const std::optional<std::string>& refusal() const { return m_backend.refusal(); }

    bool is_connected() const { return m_backend.is_connected(); }

    // The three queries fail with NotConnected "No iRacing connection" while
    // the adapter is not connected; connected without a state they answer
    // their empty records. Telemetry and session information never wait;
    // standings wait up to about 4.5 s for a first state.
    SimResult<SimTelemetry> telemetry() const;
    SimResult<SimSessionInfo> session_info() const;
    SimResult<SimStandings> standings(std::stop_token stop = {}) const;

    void set_status(bool connected, std::optional<std::string> error);
    AdapterStatus status() const;

    const shared_memory::IRacingBackend& backend() const { return m_backend; }

  private:
    struct StatusSlot {
        mutable std::shared_mutex lock;
        AdapterStatus status;
    };

    std::shared_ptr<StatusSlot> m_status;
    shared_memory::IRacingBackend m_backend;
};

} // namespace sim_bridge::adapters::iracing
