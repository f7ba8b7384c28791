#include "daemon_state.hpp"

namespace telvane {

DaemonState::DaemonState(activity_store::ActivityStore opened)
    : start_time(std::chrono::steady_clock::now()), store(std::move(opened)), client_count(0u) {}

void DaemonState::set_connection_state(std::optional<std::string> name, bool connected) {
    bool was_connected = sim_connected.exchange(connected);
    *simulator.write() = name;
    if (connected != was_connected)
        broadcast(event::ConnectionChanged{std::move(name), connected});
}

} // namespace telvane
