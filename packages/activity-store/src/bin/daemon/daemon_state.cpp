/*
 * Changes the state shared by the detection loop and the socket clients, and publishes the
 * matching events. A session comes in through begin_session, which stores its row first, or
 * through make_current when the row is stored already. It goes out through end_session or
 * end_current_session, which hold the current session's lock until the event is sent.
 */
#include "daemon_state.hpp"

#include "activity_store/store.hpp"
#include "base/time.hpp"

namespace telvane {

DaemonState::DaemonState(activity_store::ActivityStore opened)
    : start_time(std::chrono::steady_clock::now()), store(std::move(opened)), client_count(0u) {}

void DaemonState::set_connection_state(std::optional<std::string> name, SimConnection connection) {
    const bool connected = connection == SimConnection::Connected;
    // Reads the old value and sets the new one in one step, so of two callers reporting the same
    // change just one publishes it.
    bool was_connected = sim_connected.exchange(connected);
    *simulator.write() = name;
    if (connected != was_connected)
        broadcast(event::ConnectionChanged{std::move(name), connected});
}

activity_store::StoreResult<void> DaemonState::begin_session(activity_store::RaceSession session) {
    if (auto stored = activity_store::upsert_session(store.database, store.source, session); !stored)
        return stored;
    // The detector's lock ends with this statement, before make_current takes the current
    // session's; holding both would reverse the lock order.
    detector.write()->reset(session);
    make_current(std::move(session));
    return {};
}

void DaemonState::make_current(activity_store::RaceSession session) {
    *current_session.write() = session;
    broadcast(event::SessionStarted{std::move(session)});
}

// Under the current session's lock, so that a session started meanwhile is
// neither cleared nor announced as ended.
activity_store::StoreResult<void> DaemonState::end_session(std::string session_id,
                                                           std::chrono::system_clock::time_point ended_at) {
    auto current = current_session.write();
    if (auto ended =
            activity_store::end_session(store.database, session_id, base::time::rfc3339_utc(ended_at));
        !ended)
        return ended;
    if (*current && (*current)->id == session_id)
        current->reset();
    broadcast(event::SessionEnded{std::move(session_id)});
    return {};
}

std::optional<std::string>
DaemonState::end_current_session(const std::function<void(const std::string&)>& write_end) {
    auto current = current_session.write();
    if (!*current)
        return std::nullopt;
    std::string session_id = (*current)->id;
    // Runs under the session's lock, so the callback must not take it again; if it throws, the
    // session stays current.
    write_end(session_id);
    current->reset();
    broadcast(event::SessionEnded{session_id});
    return session_id;
}

} // namespace telvane
