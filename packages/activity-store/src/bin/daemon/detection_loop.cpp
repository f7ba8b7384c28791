#include "detection_loop.hpp"

#include "activity_store/store.hpp"
#include "base/sleep.hpp"
#include "base/time.hpp"
#include "session_from_info.hpp"
#include "sim_bridge/adapters/iracing/iracing_adapter.hpp"
#include "sim_bridge/provider/auto_detect/detect_running_simulators.hpp"
#include "telvane_log.hpp"

#include <algorithm>
#include <memory>
#include <optional>

namespace telvane {
namespace {

using sim_bridge::adapters::iracing::IRacingAdapter;
using Clock = std::chrono::steady_clock;

constexpr std::string_view connected_simulator_name = "iRacing";

class DetectionLoop {
  public:
    DetectionLoop(DaemonState& state, std::stop_token stop, DetectionTiming timing)
        : m_state(state), m_stop(std::move(stop)), m_timing(std::move(timing)),
          m_writes(state, m_timing.writes,
                   [this](const activity_store::RaceSession& session) { session_row_stored(session); }) {}

    void run() {
        telvane_log.info("Starting activity detection loop");
        m_last_scan = Clock::now();
        while (true) {
            if (m_stop.stop_requested()) {
                end_at_shutdown();
                telvane_log.info("Detection loop stopped");
                return;
            }
            m_writes.retry();
            if (!m_state.detection_enabled.load()) {
                base::sleep_for(m_timing.paused_period, m_stop);
                continue;
            }
            note_lost_connection();
            note_live_connection();
            if (Clock::now() - m_last_scan > m_timing.scan_interval) {
                m_last_scan = Clock::now();
                if (!connected())
                    scan();
            }
            if (connected())
                connected_pass();
            base::sleep_for(pause_before_next_pass(), m_stop);
        }
    }

  private:
    // When the adapter lost its simulator: the scans then look for it again.
    struct Loss {
        Clock::time_point noticed;                  // on the adapter's clock
        std::chrono::system_clock::time_point wall; // the session's end, should it not come back
    };

    // Connected, and its ticks seen advancing: a hung simulator's memory
    // reads as ready all the same, and must not count.
    bool connected() const { return m_adapter && m_adapter->is_connected() && m_live; }

    bool awaiting_ticks() const { return m_adapter && m_adapter->is_connected() && !m_live; }

    // The pass period while connected or waiting for the ticks of a new
    // connection. Without a connection a pass does nothing but scan, so the
    // loop sleeps until the next scan is due.
    std::chrono::nanoseconds pause_before_next_pass() const {
        if (connected() || awaiting_ticks())
            return m_timing.pass_period;
        auto due = m_last_scan + m_timing.scan_interval - Clock::now();
        return std::max<std::chrono::nanoseconds>(due + std::chrono::milliseconds(1), m_timing.pass_period);
    }

    // Not connected from here on: a reconnect counts only once its ticks
    // advance, and a hung simulator's memory lets one succeed at once.
    void note_lost_connection() {
        if (!m_adapter || m_adapter->is_connected() || m_loss)
            return;
        m_loss = Loss{m_timing.adapter.clock(), std::chrono::system_clock::now()};
        m_state.set_connection_state(std::nullopt, SimConnection::Disconnected);
    }

    // A state exists only once a tick advanced after the connection. A
    // session of before a loss ends at the loss: the passes in between saw
    // nothing of it, and whatever came back is recorded as a session of its own.
    void note_live_connection() {
        if (!awaiting_ticks() || !m_adapter->backend().has_state())
            return;
        m_live = true;
        telvane_log.info("Connected to iRacing");
        m_state.set_connection_state(std::string(connected_simulator_name), SimConnection::Connected);
        if (m_loss) {
            auto lost_at = m_loss->wall;
            m_loss.reset();
            end_current_session(Announce::No, lost_at);
        }
    }

    // Stopping the daemon ends the session it records, at the loss when the
    // simulator was lost meanwhile; left open it would stay so until the next start.
    void end_at_shutdown() {
        end_current_session(Announce::No, m_loss ? m_loss->wall : std::chrono::system_clock::now());
        m_writes.retry_before_stop();
    }

    // The simulator did not come back live within the liveness window of
    // its loss: its process may outlive its memory by hours.
    bool lost_for_good() const {
        return m_loss && m_timing.adapter.clock() >= m_loss->noticed + m_timing.adapter.liveness;
    }

    void scan() {
        auto found = sim_bridge::detect_running_simulators();
        if (found.empty()) {
            m_reported_refusal.reset();
            if (m_adapter)
                disconnect();
            return;
        }
        const auto kind = found.front().kind;
        // Connected already, waiting for its ticks: nothing new to tell.
        if (kind == sim_bridge::SimulatorType::IRacing && awaiting_ticks()) {
            if (lost_for_good())
                disconnect();
            return;
        }
        // A memory refused again is the same episode, told once.
        if (kind == sim_bridge::SimulatorType::IRacing && m_reported_refusal)
            telvane_log.debug("Detected simulator: {}", kind);
        else
            telvane_log.info("Detected simulator: {}", kind);
        if (kind != sim_bridge::SimulatorType::IRacing) {
            telvane_log.debug("Unsupported simulator: {}", kind);
            m_reported_refusal.reset();
            if (m_adapter && lost_for_good())
                disconnect();
            return;
        }
        connect();
    }

    void connect() {
        sim_bridge::adapters::iracing::ConnectOptions options;
        options.reported_refusal = m_reported_refusal;
        // After a loss the wait ends with the liveness window, and at the next
        // scan at the latest: a simulator whose process went meanwhile is
        // seen gone by that scan, not when the window runs out.
        if (m_loss)
            options.give_up = std::min(m_loss->noticed + m_timing.adapter.liveness,
                                       m_timing.adapter.clock() + m_timing.scan_interval);
        auto adapter = std::make_unique<IRacingAdapter>(m_timing.adapter);
        auto connection = adapter->connect(m_stop, options);
        if (connection) {
            m_adapter = std::move(adapter); // counted once its ticks advance
            m_live = false;
            m_reported_refusal.reset();
            return;
        }
        if (m_stop.stop_requested())
            return;
        // A memory refused for the same reason as last time was reported then.
        if (const auto& refusal = adapter->refusal()) {
            if (refusal != m_reported_refusal)
                telvane_log.warn("Failed to connect to iRacing: {}", *refusal);
            m_reported_refusal = refusal;
        }
        if (m_adapter && lost_for_good())
            disconnect();
    }

    void connected_pass() {
        // Failing queries count as absent information; they are not logged.
        auto info = m_adapter->session_info();
        auto standings = m_adapter->standings(m_stop);
        const bool has_data = info && info->has_data;
        if (has_data && !m_in_session)
            start_session(*info);
        if (!has_data && m_in_session)
            end_current_session(Announce::Yes, std::chrono::system_clock::now());
        if (has_data)
            store_activities(*info, standings ? &*standings : nullptr);
    }

    // The detector's findings in this pass's snapshot, under the current
    // session, or under the recorded session whose row is still kept.
    void store_activities(const sim_bridge::SimSessionInfo& info, const sim_bridge::SimStandings* standings) {
        auto telemetry = m_adapter->telemetry();
        if (!telemetry)
            return;
        auto session = m_state.current_session.read();
        std::string session_id;
        if (*session)
            session_id = (*session)->id;
        else if (m_unstored_session)
            session_id = m_unstored_session->id;
        else
            return;
        auto detector = m_state.detector.write();
        for (auto& activity : detector->process(*telemetry, &info, standings))
            m_writes.write(detector->to_record(std::move(activity), session_id));
    }

    // The session becomes current once its row is stored: until then its
    // activities are kept behind the row.
    void start_session(const sim_bridge::SimSessionInfo& info) {
        activity_store::RaceSession session = build_session_from_info(info);
        telvane_log.info("Session started: {} on {}", session.session_type, session.track_name);
        m_state.detector.write()->reset(session);
        m_unstored_session = session;
        if (m_writes.write(std::move(session)) == WriteOutcome::Refused)
            m_unstored_session.reset();
        m_in_session = true;
    }

    // The recorded session's row is in the store: it is the current session
    // from now on, unless the recording of it ended meanwhile.
    void session_row_stored(const activity_store::RaceSession& session) {
        if (!m_unstored_session || m_unstored_session->id != session.id)
            return;
        m_unstored_session.reset();
        m_state.make_current(session);
    }

    enum class Announce { Yes, No };

    // The end of a session whose row is still kept is kept behind it.
    void end_current_session(Announce announce, std::chrono::system_clock::time_point ended_at) {
        std::string ended_text = base::time::rfc3339_utc(ended_at);
        auto write_end = [&](const std::string& session_id) {
            m_writes.write(SessionEndWrite{session_id, ended_text});
        };
        bool ended = m_state.end_current_session(write_end).has_value();
        if (m_unstored_session) {
            write_end(m_unstored_session->id);
            m_unstored_session.reset();
            ended = true;
        }
        if (ended && announce == Announce::Yes)
            telvane_log.info("Session ended");
        m_in_session = false;
    }

    // The session ends when the simulator was lost, as the loop saw it.
    void disconnect() {
        telvane_log.info("Simulator disconnected");
        m_state.set_connection_state(std::nullopt, SimConnection::Disconnected);
        m_adapter.reset();
        m_live = false;
        auto ended_at = m_loss ? m_loss->wall : std::chrono::system_clock::now();
        m_loss.reset();
        end_current_session(Announce::No, ended_at);
    }

    DaemonState& m_state;
    std::stop_token m_stop;
    DetectionTiming m_timing;
    std::unique_ptr<IRacingAdapter> m_adapter;
    std::optional<Loss> m_loss;
    std::optional<std::string> m_reported_refusal; // of the last refused connect, already warned about
    Clock::time_point m_last_scan;
    bool m_in_session = false;
    bool m_live = false; // m_adapter's ticks were seen advancing
    KeptWrites m_writes;
    // The recorded session while its row is kept: not current until stored.
    std::optional<activity_store::RaceSession> m_unstored_session;
};

} // namespace

void detection_loop(DaemonState& state, std::stop_token stop, DetectionTiming timing) {
    DetectionLoop(state, std::move(stop), std::move(timing)).run();
}

} // namespace telvane
