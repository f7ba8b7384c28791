#pragma once
// The shared-memory side of the iRacing adapter: the connected flag, the
// latest state with its replay record, the reader's client, the state
// updater that keeps them current, and the shared-memory side of connect and
// of the three queries.

#include "sim_bridge/adapters/iracing/connect_options.hpp"
#include "sim_bridge/adapters/iracing/iracing_timing.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/iracing_client.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/lap_validity.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/sim_state.hpp"
#include "sim_bridge/error.hpp"
#include "sim_bridge/sim_session_info.hpp"
#include "sim_bridge/sim_standings.hpp"
#include "sim_bridge/sim_telemetry.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stop_token>
#include <string_view>
#include <thread>

namespace sim_bridge::adapters::iracing::shared_memory {

// The second check of every query: the flag cleared since the adapter looked.
inline constexpr std::string_view reader_not_connected_message = "Shared-memory reader not connected";

// Replay and camera values of the latest state. Kept current; no query reads them.
struct IRacingReplayState {
    double session_time = 0.0;
    std::int32_t replay_frame = 0;
    std::int32_t replay_frame_end = 0;
    float play_speed = 1.0f;
    bool playing = false;
    std::int32_t cam_group = 1;
    std::int32_t cam_car_idx = 0;
};

struct IRacingSharedState {
    std::optional<SimState> sim_state; // none before the first state and after the simulator is gone
    IRacingReplayState replay;
    LapValidity lap_validity;
};

// The state behind its reader-writer lock, shared by the backend and its updater.
struct SharedStateSlot {
    mutable std::shared_mutex lock;
    IRacingSharedState state;
};

// The reader's client behind its own lock; only the updater takes it.
struct ClientSlot {
    explicit ClientSlot(IRacingClient opened) : client(std::move(opened)) {}
    std::shared_mutex lock;
    IRacingClient client;
};

class IRacingBackend {
  public:
    explicit IRacingBackend(IRacingTiming timing);

    // Opens the reader (interface of IRacingClient::open) and starts the state
    // updater. A refused connection logs its warning and clears the flag; a
    // cancelled one, and one that gave up in time, end quietly.
    SimResult<void> connect(std::stop_token stop, const ConnectOptions& options);

    // The reader's reason for refusing the memory at the last connect, if it did.
    const std::optional<std::string>& refusal() const { return m_refusal; }

    bool is_connected() const { return m_connected->load(); }

    SimResult<SimTelemetry> telemetry() const;
    SimResult<SimSessionInfo> session_info() const;
    // Waits up to ten checks, `standings_wait` apart, for a first state.
    SimResult<SimStandings> standings(std::stop_token stop) const;

    IRacingReplayState replay() const;
    bool has_state() const;

    // A copy of the latest state with its lap-validity record, for a reader
    // that needs more of one tick than the three queries give. The copy
    // shares the variable table and the session information; it is made
    // under the read lock, and read afterwards without any.
    IRacingSharedState latest_state() const;

  private:
    // The lap of the last snapshot handed out, for LapValidity.
    struct ReportedLap {
        std::mutex lock;
        std::optional<std::int32_t> lap;
    };

    IRacingTiming m_timing;
    std::shared_ptr<std::atomic<bool>> m_connected;
    std::shared_ptr<SharedStateSlot> m_shared;
    std::shared_ptr<ClientSlot> m_client;
    std::shared_ptr<ReportedLap> m_reported_lap;
    std::optional<std::string> m_refusal;
    std::jthread m_updater; // last: stopped and joined before the rest goes
};

} // namespace sim_bridge::adapters::iracing::shared_memory
