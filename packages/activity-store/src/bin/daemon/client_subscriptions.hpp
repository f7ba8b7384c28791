#pragma once
// The subscriptions one socket connection holds. The daemon's `client_count`
// is raised by every Subscribe and lowered by every Unsubscribe (never below
// 0); what a connection still holds when it ends is counted out then, so a
// client that goes without unsubscribing does not stay counted.

#include "daemon_state.hpp"

#include <cstdint>

namespace telvane {

class ClientSubscriptions {
  public:
    explicit ClientSubscriptions(DaemonState& state) : m_state(state) {}
    ClientSubscriptions(const ClientSubscriptions&) = delete;
    ClientSubscriptions& operator=(const ClientSubscriptions&) = delete;
    ~ClientSubscriptions();

    void subscribe();
    void unsubscribe();

  private:
    DaemonState& m_state;
    std::uint64_t m_held = 0;
};

} // namespace telvane
