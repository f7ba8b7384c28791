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
#include <functional>
#include <optional>
#include <string>

namespace telvane {

inline constexpr std::size_t event_capacity = 256;

enum class SimConnection { Connected, Disconnected };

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

    // A client's session: stored, the detector reset for it, made the
    // current session and SessionStarted published. When the store refuses
    // the row nothing else changes and its error is the answer.
    activity_store::StoreResult<void> begin_session(activity_store::RaceSession session);

    // Makes a session whose row is stored the current one and publishes
    // SessionStarted. The current session is only ever a stored one.
    void make_current(activity_store::RaceSession session);

    // A client's end: the session's row ended at `ended_at`, the current
    // session cleared when it is that one and SessionEnded published. When
    // the store refuses nothing else changes and its error is the answer.
    activity_store::StoreResult<void> end_session(std::string session_id,
                                                  std::chrono::system_clock::time_point ended_at);

    // The recorder's end of the current session: `write_end` is given its id
    // (the end is the recorder's to write, or to keep), then the session is
    // cleared and SessionEnded published. The ended session's id; nothing
    // when there is none.
    std::optional<std::string> end_current_session(const std::function<void(const std::string&)>& write_end);
};

} // namespace telvane
