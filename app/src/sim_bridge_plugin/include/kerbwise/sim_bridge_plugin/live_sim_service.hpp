#pragma once
// The live simulator data behind the "sim-bridge" commands. A thread of its
// own waits for iRacing, connects an adapter of its own (a second read-only
// reader of the simulator's memory beside the daemon's), samples the latest
// state and keeps the newest answers. Readers never wait for the simulator:
// they get the answers of the last sample, or nothing.

#include "kerbwise/sim_bridge_plugin/live_records.hpp"
#include "sim_bridge/adapters/iracing/iracing_timing.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kerbwise::sim_bridge_plugin {

struct LiveSimServiceOptions {
    // Between two samples while connected.
    std::chrono::milliseconds sample_period{16};
    // Between two looks for the simulator's memory while there is none.
    std::chrono::milliseconds idle_period{250};
    // Before another connection after the simulator's memory was refused.
    std::chrono::milliseconds refused_retry{5000};
    // Between two scans of the process list for the other simulators.
    std::chrono::milliseconds scan_period{2000};
    sim_bridge::adapters::iracing::IRacingTiming adapter_timing{};
};

class LiveSimService {
  public:
    // Called on the service's thread with each completed lap, after the
    // answers that report it are in place.
    using LapListener = std::function<void(const LapCompleted&)>;

    LiveSimService(LiveSimServiceOptions options, LapListener on_lap);
    ~LiveSimService(); // stops the thread and waits for it
    LiveSimService(const LiveSimService&) = delete;
    LiveSimService& operator=(const LiveSimService&) = delete;

    // "iracing", connected while the adapter is connected and has a state,
    // then the other simulators whose processes run (never connected: only
    // iRacing is read).
    std::vector<LiveSimEntry> available_sims() const;

    // The answers of the newest sample; none while no simulator is connected.
    std::shared_ptr<const LiveData> data() const;

  private:
    void run(std::stop_token stop);
    void publish(std::shared_ptr<const LiveData> data, std::optional<std::string> error);

    LiveSimServiceOptions m_options;
    LapListener m_on_lap;
    mutable std::mutex m_mutex;
    std::shared_ptr<const LiveData> m_data;
    std::optional<std::string> m_error;
    std::vector<std::string> m_other_sims;
    std::jthread m_thread; // last: stopped before the rest goes
};

} // namespace kerbwise::sim_bridge_plugin
