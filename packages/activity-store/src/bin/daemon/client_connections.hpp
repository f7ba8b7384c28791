#pragma once
// The socket's open connections, each served on its own thread: at most a
// fixed number at once, and all of them ended together when the server stops.
//
// A connection's descriptor is closed, and its entry marked finished, under
// the registry's lock once its thread is done with it; the stop shuts the
// still open descriptors down under the same lock. So a descriptor number is
// never shut down after it was closed and given to something else.

#include "daemon_state.hpp"
#include "platform/unique_fd.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <list>
#include <mutex>
#include <thread>

namespace telvane {

class ClientConnections {
  public:
    ClientConnections(DaemonState& state, std::size_t max_connections,
                      std::chrono::milliseconds frame_deadline)
        : m_state(state), m_max_connections(max_connections), m_frame_deadline(frame_deadline) {}
    ClientConnections(const ClientConnections&) = delete;
    ClientConnections& operator=(const ClientConnections&) = delete;
    ~ClientConnections() { close_all(); }

    enum class Admission { Served, Full, Closing, NoThread };

    // Starts serving `socket` on a thread of its own. Refused (the socket
    // closed) when `max_connections` are open already, after close_all, or
    // when no thread can be started.
    Admission admit(platform::UniqueFd socket);

    std::size_t open_count() const;
    std::size_t max_connections() const { return m_max_connections; }

    // Ends every connection (its socket shut down, so its thread wakes) and
    // waits for their threads; admits nothing afterwards.
    void close_all();

  private:
    struct Connection {
        platform::UniqueFd socket;
        std::thread thread;
        bool finished = false;
    };

    void finish(Connection& connection);
    // Joins the threads of finished connections and forgets them.
    void reap();

    DaemonState& m_state;
    const std::size_t m_max_connections;
    const std::chrono::milliseconds m_frame_deadline;
    mutable std::mutex m_mutex;
    std::list<Connection> m_connections; // stable places: each thread holds its own
    std::atomic<bool> m_closing{false};  // set under the lock; the threads read it without
};

} // namespace telvane
