#include "daemon_state.hpp"

#include "activity_store/store.hpp"
#include "base/time.hpp"

namespace telvane {

DaemonState::DaemonState(activity_store::ActivityStore opened)
    : start_time(std::chrono::steady_clock::now()), store(std::move(opened)), client_count(0u) {}

void DaemonState::set_connection_state(std::optional<std::string> name, SimConnection connection) {
    const bool connected = connection == SimConnection::Connected;
    bool was_connected = sim_connected.exchange(connected);
    *simulator.write() = name;
    if (connected != was_connected)
        broadcast(event::ConnectionChanged{std::move(name), connected});
}

activity_store::StoreResult<void> DaemonState::begin_session(activity_store::RaceSession session,
                                                             UnstoredSession unstored) {
    auto stored = activity_store::upsert_session(store.database, store.source, session);
    if (!stored && unstored == UnstoredSession::Refuse)
        return stored;
    detector.write()->reset(session);
    *current_session.write() = session;
    broadcast(event::SessionStarted{std::move(session)});
    return stored;
}

activity_store::StoreResult<void> DaemonState::end_session(std::string session_id,
                                                           std::chrono::system_clock::time_point ended_at,
                                                           UnstoredSession unstored) {
    auto current = current_session.write();
    return end_session_held(*current, std::move(session_id), ended_at, unstored);
}

std::optional<activity_store::StoreResult<void>>
DaemonState::end_current_session(std::chrono::system_clock::time_point ended_at) {
    auto current = current_session.write();
    if (!*current)
        return std::nullopt;
    std::string session_id = (*current)->id;
    return end_session_held(*current, std::move(session_id), ended_at, UnstoredSession::GoOn);
}

// Under the current session's lock, so that a session started meanwhile is
// neither cleared nor announced as ended.
activity_store::StoreResult<void>
DaemonState::end_session_held(std::optional<activity_store::RaceSession>& current, std::string session_id,
                              std::chrono::system_clock::time_point ended_at, UnstoredSession unstored) {
    auto ended = activity_store::end_session(store.database, session_id, base::time::rfc3339_utc(ended_at));
    if (!ended && unstored == UnstoredSession::Refuse)
        return ended;
    if (current && current->id == session_id)
        current.reset();
    broadcast(event::SessionEnded{std::move(session_id)});
    return ended;
}

} // namespace telvane
