/*
 * Connects to the simulator, starts an updater thread on a shared slot and answers queries from
 * that slot, not from the simulator's memory itself. A successful connect hands the client, the
 * slot and the connected flag to the thread; the queries for telemetry, session and standings
 * check the flag, take the slot's lock for reading and convert the state held there. Without a
 * state they return an empty result rather than an error, and the standings query first waits a
 * bounded time for one.
 */
#include "sim_bridge/adapters/iracing/shared_memory/iracing_backend.hpp"

#include "base/sleep.hpp"
#include "shared_memory_log.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/session_info_query.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/standings_query.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/state_updater.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/telemetry_query.hpp"

namespace sim_bridge::adapters::iracing::shared_memory {
namespace {

constexpr int standings_checks = 10;

} // namespace

IRacingBackend::IRacingBackend(IRacingTiming timing)
    : m_timing(std::move(timing)), m_connected(std::make_shared<std::atomic<bool>>(false)),
      m_shared(std::make_shared<SharedStateSlot>()), m_reported_lap(std::make_shared<ReportedLap>()) {}

SimResult<void> IRacingBackend::connect(std::stop_token stop, const ConnectOptions& options) {
    shared_memory_log.info("Connecting to iRacing through the shared-memory reader");
    m_refusal.reset();
    auto client = IRacingClient::open(m_timing, stop, options.give_up);
    if (!client) {
        m_connected->store(false);
        const ReaderError& error = client.error();
        if (error.kind == ReaderError::Kind::VersionMismatch) {
            m_refusal = error.message;
            if (options.reported_refusal == error.message)
                shared_memory_log.debug("Failed to connect to iRacing: {}", error.message);
            else
                shared_memory_log.warn("Failed to connect to iRacing: {}", error.message);
        }
        return std::unexpected(
            SimBridgeError::not_connected("iRacing not running or not accessible: " + error.message));
    }
    if (!client->has_event())
        shared_memory_log.info("No data-valid event beside iRacing's memory: reading it at its tick rate");
    shared_memory_log.info("Connected to iRacing through the shared-memory reader");
    m_client = std::make_shared<ClientSlot>(std::move(*client));
    // Set before the thread starts, so that this store cannot overwrite what the new updater
    // writes to the flag.
    m_connected->store(true);
    // Assigning over a jthread that still runs asks it to stop and joins it, so a reconnect can
    // block here until the old updater ends.
    m_updater = std::jthread(run_state_updater, m_client, m_shared, m_connected, m_timing.updater_pause);
    return {};
}

SimResult<SimTelemetry> IRacingBackend::telemetry() const {
    if (!is_connected())
        return std::unexpected(SimBridgeError::not_connected(std::string(reader_not_connected_message)));
    std::shared_lock lock(m_shared->lock);
    const auto& shared = m_shared->state;
    if (!shared.sim_state)
        return SimTelemetry{};
    SimTelemetry telemetry = read_telemetry(*shared.sim_state, wall_clock_ms());
    // Readers share the slot's lock, so two queries can run at once; the last reported lap, which
    // they change, needs its own lock.
    std::lock_guard reported(m_reported_lap->lock);
    // The comparison needs the lap of the previous query, so it comes before that lap is
    // overwritten. When lap 4 ended invalid, the first query in lap 5 tells so, and the next one,
    // with 5 stored, looks at lap 5 alone.
    telemetry.lap_invalid = shared.lap_validity.lap_invalid(telemetry.lap, m_reported_lap->lap);
    m_reported_lap->lap = telemetry.lap;
    return telemetry;
}

SimResult<SimSessionInfo> IRacingBackend::session_info() const {
    if (!is_connected())
        return std::unexpected(SimBridgeError::not_connected(std::string(reader_not_connected_message)));
    std::shared_lock lock(m_shared->lock);
    if (!m_shared->state.sim_state)
        return SimSessionInfo{};
    return read_session_info(*m_shared->state.sim_state);
}

SimResult<SimStandings> IRacingBackend::standings(std::stop_token stop) const {
    if (!is_connected())
        return std::unexpected(SimBridgeError::not_connected(std::string(reader_not_connected_message)));
    for (int attempt = 0;;) {
        if (has_state())
            break;
        ++attempt;
        // With 10 checks there are 9 waits: the tenth failed check gives up without sleeping
        // again.
        if (attempt >= standings_checks) {
            shared_memory_log.info("standings() timed out waiting for sim_state");
            return SimStandings{};
        }
        if (attempt % 3 == 1)
            shared_memory_log.trace("standings() waiting for sim_state, attempt {}/{}", attempt,
                                    standings_checks);
        if (!base::sleep_for(m_timing.standings_wait, stop))
            return SimStandings{};
    }
    std::shared_lock lock(m_shared->lock);
    // The lock was released after the check in the loop, so the state is looked at again before it
    // is used.
    if (!m_shared->state.sim_state) {
        shared_memory_log.warn("standings() sim_state is None");
        return SimStandings{};
    }
    return read_standings(*m_shared->state.sim_state, wall_clock_ms());
}

IRacingReplayState IRacingBackend::replay() const {
    std::shared_lock lock(m_shared->lock);
    return m_shared->state.replay;
}

IRacingSharedState IRacingBackend::latest_state() const {
    std::shared_lock lock(m_shared->lock);
    return m_shared->state;
}

bool IRacingBackend::has_state() const {
    std::shared_lock lock(m_shared->lock);
    return m_shared->state.sim_state.has_value();
}

} // namespace sim_bridge::adapters::iracing::shared_memory
