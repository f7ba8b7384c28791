#pragma once
// The daemon's one shared state: the store, the current session, the
// connected simulator, the subscription count, the detector and two
// switches. The detection loop and every socket client share it; each value
// sits behind its own lock.
//
// Lock order: `simulator`, then `current_session`, then `client_count`; and
// `current_session` before `detector`. No code takes them the other way round.

#include "activity_store/activity_store.hpp"
#include "activity_store/detector/activity_detector.hpp"
#include "activity_store/models/race_session.hpp"
#include "daemon_event.hpp"
#include "event_broadcaster.hpp"
#include "guarded.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace telvane {

inline constexpr std::size_t event_capacity = 256;

enum class SimConnection { Connected, Disconnected };

// What starting or ending a session does when the store refuses its row.
enum class UnstoredSession {
    Refuse, // nothing else changes and the error is the answer (a client's request)
    GoOn,   // the session starts or ends all the same (the simulator's own session)
};

struct DaemonState {
    explicit DaemonState(activity_store::ActivityStore store);
    DaemonState(const DaemonState&) = delete;
    DaemonState& operator=(const DaemonState&) = delete;

    const std::chrono::steady_clock::time_point start_time;
    activity_store::ActivityStore store; // carries the daemon's source, skimla
    EventBroadcaster<DaemonEvent> events{event_capacity};
    Guarded<std::optional<activity_store::RaceSession>> current_session;
    Guarded<std::optional<std::string>> simulator; // only "iRacing" is ever written
    Guarded<std::uint64_t> client_count;           // subscriptions, not connections
    Guarded<activity_store::detector::ActivityDetector, std::mutex> detector{
        activity_store::ActivitySource::Skimla};
    std::atomic<bool> detection_enabled{true};
    std::atomic<bool> sim_connected{false};

    // Never fails or waits; dropped when nobody listens.
    void broadcast(const DaemonEvent& event) { events.send(event); }

    // Records the connection and its simulator; publishes ConnectionChanged
    // only when the connection changes.
    void set_connection_state(std::optional<std::string> name, SimConnection connection);

    // Stores the session, resets the detector for it, makes it the current
    // session and publishes SessionStarted. The store's answer either way.
    activity_store::StoreResult<void> begin_session(activity_store::RaceSession session,
                                                    UnstoredSession unstored);

    // Ends the session's row at `ended_at`, clears the current session when
    // it is that one and publishes SessionEnded.
    activity_store::StoreResult<void> end_session(std::string session_id,
                                                  std::chrono::system_clock::time_point ended_at,
                                                  UnstoredSession unstored);
    // The same for the current session; nothing when there is none.
    std::optional<activity_store::StoreResult<void>>
    end_current_session(std::chrono::system_clock::time_point ended_at);

  private:
    activity_store::StoreResult<void> end_session_held(std::optional<activity_store::RaceSession>& current,
                                                       std::string session_id,
                                                       std::chrono::system_clock::time_point ended_at,
                                                       UnstoredSession unstored);
};

} // namespace telvane
