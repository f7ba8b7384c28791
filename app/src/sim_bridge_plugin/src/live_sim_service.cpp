/*
 * Keeps the newest sample of the simulator ready for readers on other threads. One worker thread
 * looks for the simulator, connects, samples it at a fixed period and publishes each sample as an
 * immutable object behind a shared pointer. The mutex guards only the data, the error and the list
 * of other simulators, so a reader copies a pointer and never waits for the simulator. When the
 * connection is lost, the worker drops its state and starts looking again.
 */
#include "kerbwise/sim_bridge_plugin/live_sim_service.hpp"

#include "base/sleep.hpp"
#include "kerbwise/sim_bridge_plugin/live_tracker.hpp"
#include "kerbwise/sim_bridge_plugin/log.hpp"
#include "sim_bridge/adapters/iracing/iracing_adapter.hpp"
#include "sim_bridge/provider/auto_detect/detect_running_simulators.hpp"
#include "sim_bridge/provider/auto_detect/probes.hpp"

namespace kerbwise::sim_bridge_plugin {

namespace {

// The page's ids of the simulators recognised by their processes.
std::optional<std::string_view> page_id(sim_bridge::SimulatorType type) {
    using enum sim_bridge::SimulatorType;
    switch (type) {
    case LeMansUltimate:
        return "lmu";
    case AssettoCorsa:
        return "ac";
    case Acc:
        return "acc";
    case RFactor2:
        return "rf2";
    case Automobilista2:
        return "ams2";
    case RaceRoom:
        return "raceroom";
    case DirtRally2:
        return "dirt_rally_2";
    case BeamNG:
        return "beamng";
    case IRacing:
    case Unknown:
        break;
    }
    return std::nullopt;
}

std::vector<std::string> other_running_sims() {
    std::vector<std::string> ids;
    for (const auto& found : sim_bridge::detect_running_simulators())
        if (auto id = page_id(found.kind))
            ids.emplace_back(*id);
    return ids;
}

} // namespace

// The thread starts during construction, and members initialise in declaration order, so whatever
// run uses must be declared ahead of m_thread. The listener is called on that thread.
LiveSimService::LiveSimService(LiveSimServiceOptions options, LapListener on_lap)
    : m_options(std::move(options)), m_on_lap(std::move(on_lap)),
      m_thread([this](std::stop_token stop) { run(stop); }) {}

// After the join the listener can no longer be called, so what it captured may go once the
// destructor is done.
LiveSimService::~LiveSimService() {
    m_thread.request_stop();
    if (m_thread.joinable())
        m_thread.join();
}

std::vector<LiveSimEntry> LiveSimService::available_sims() const {
    std::lock_guard lock(m_mutex);
    std::vector<LiveSimEntry> entries{{"iracing", m_data != nullptr, m_error}};
    for (const auto& id : m_other_sims)
        entries.push_back({id, false, std::nullopt});
    return entries;
}

std::shared_ptr<const LiveData> LiveSimService::data() const {
    std::lock_guard lock(m_mutex);
    return m_data;
}

void LiveSimService::publish(std::shared_ptr<const LiveData> data, std::optional<std::string> error) {
    std::lock_guard lock(m_mutex);
    m_data = std::move(data);
    m_error = std::move(error);
}

void LiveSimService::run(std::stop_token stop) {
    using sim_bridge::adapters::iracing::IRacingAdapter;
    std::unique_ptr<IRacingAdapter> adapter;
    std::optional<LiveTracker> tracker;
    std::optional<std::string> refused;
    auto next_scan = std::chrono::steady_clock::now();
    while (!stop.stop_requested()) {
        if (std::chrono::steady_clock::now() >= next_scan) {
            // The scan runs before the lock is taken, so readers do not wait for it.
            auto others = other_running_sims();
            std::lock_guard lock(m_mutex);
            m_other_sims = std::move(others);
            next_scan = std::chrono::steady_clock::now() + m_options.scan_period;
        }
        if (!adapter) {
            if (!sim_bridge::probe_iracing_shared_memory()) {
                // Keeps showing why the last connection was refused until one succeeds.
                publish(nullptr, refused);
                base::sleep_for(m_options.idle_period, stop);
                continue;
            }
            // The memory exists: connecting waits for the simulator to mark
            // itself connected, or refuses memory of another version.
            adapter = std::make_unique<IRacingAdapter>(m_options.adapter_timing);
            auto connected = adapter->connect(stop);
            // Comes before the check of the result, so that a connect cut short by shutdown is not
            // published as a refusal.
            if (stop.stop_requested())
                break;
            if (!connected) {
                refused = connected.error().to_string();
                adapter.reset();
                publish(nullptr, refused);
                base::sleep_for(m_options.refused_retry, stop);
                continue;
            }
            refused.reset();
            // A fresh tracker for each connection: laps and fuel seen before a break must not run
            // on into the next one.
            tracker.emplace();
            sim_bridge_log.info("Reading live data from iRacing");
        }
        if (!adapter->is_connected()) {
            sim_bridge_log.info("iRacing went away");
            adapter.reset();
            tracker.reset();
            publish(nullptr, std::nullopt);
            continue;
        }
        auto shared = adapter->backend().latest_state();
        // Connected but without a state yet: readers see no simulator, while adapter and tracker
        // stay.
        if (!shared.sim_state) {
            publish(nullptr, std::nullopt);
        } else {
            LiveSample sample = tracker->sample(shared);
            // Published before the lap is announced, so that a listener asking for data finds this
            // sample or a newer one. No lock is held during the call, but a slow listener delays
            // the next sample.
            publish(std::make_shared<const LiveData>(std::move(sample.data)), std::nullopt);
            if (sample.lap && m_on_lap)
                m_on_lap(*sample.lap);
        }
        base::sleep_for(m_options.sample_period, stop);
    }
}

} // namespace kerbwise::sim_bridge_plugin
