/*
 * Runs one thread per admitted socket and keeps their number bounded. A connection passes from
 * admit to its thread, which serves the client and then calls finish to close the socket and mark
 * the entry. The entry itself stays until a later admit reaps it or close_all joins it, since a
 * thread cannot join itself. The mutex guards the list and its entries, and no join happens under
 * it.
 */
#include "client_connections.hpp"

#include "client_connection.hpp"
#include "telvane_log.hpp"

#include <algorithm>
#include <sys/socket.h>
#include <system_error>
#include <vector>

namespace telvane {

ClientConnections::Admission ClientConnections::admit(platform::UniqueFd socket) {
    reap();
    std::lock_guard lock(m_mutex);
    if (m_closing)
        return Admission::Closing;
    // Entries that finished since the reap above take no place: with a limit of 2 and one of two
    // entries finished, 1 is open and the socket is admitted.
    auto open = std::count_if(m_connections.begin(), m_connections.end(),
                              [](const Connection& each) { return !each.finished; });
    if (static_cast<std::size_t>(open) >= m_max_connections)
        return Admission::Full;
    Connection& connection = m_connections.emplace_back();
    connection.socket = std::move(socket);
    const auto accepted_at = std::chrono::steady_clock::now();
    try {
        // The thread starts serving once this lock is released.
        connection.thread = std::thread([this, &connection, accepted_at] {
            // An exception leaving a thread's function would end the whole process, and finish
            // would not run.
            try {
                serve_client(connection.socket.get(), m_state, m_frame_deadline, accepted_at, m_closing);
            } catch (const std::exception& error) { // out of memory, most likely
                telvane_log.error("Connection ended by an error: {}", error.what());
            }
            finish(connection);
        });
    } catch (const std::system_error&) {
        m_connections.pop_back();
        return Admission::NoThread;
    }
    return Admission::Served;
}

void ClientConnections::finish(Connection& connection) {
    std::lock_guard lock(m_mutex);
    connection.socket.reset();
    connection.finished = true;
}

void ClientConnections::reap() {
    std::list<Connection> done;
    {
        std::lock_guard lock(m_mutex);
        if (m_closing)
            return; // close_all joins them all
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            auto next = std::next(it);
            if (it->finished)
                done.splice(done.end(), m_connections, it);
            it = next;
        }
    }
    for (auto& connection : done)
        connection.thread.join(); // finished: it only returns from here
}

std::size_t ClientConnections::open_count() const {
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(std::count_if(m_connections.begin(), m_connections.end(),
                                                  [](const Connection& each) { return !each.finished; }));
}

void ClientConnections::close_all() {
    // Gathered under the lock, joined without it: each thread needs the mutex in finish, so
    // waiting for it while holding the mutex would deadlock.
    std::vector<std::thread*> threads;
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
        for (auto& connection : m_connections) {
            // A finished entry has no socket left, but its thread still has to be joined.
            if (connection.socket)
                ::shutdown(connection.socket.get(), SHUT_RDWR);
            if (connection.thread.joinable())
                threads.push_back(&connection.thread);
        }
    }
    // No entry is added or removed once closing: the places stay valid.
    for (std::thread* thread : threads)
        thread->join();
    std::lock_guard lock(m_mutex);
    m_connections.clear();
}

} // namespace telvane
