#pragma once
// The daemon's socket server: accepts local clients of the same user and
// serves each on a thread of its own, its frames strictly in order, many
// clients at once. Frames are a 4-byte little-endian length and a JSON body;
// a request body may be at most 16 MiB long.
//
// What a client can hold is bounded: a frame costs memory only as its bytes
// arrive and must be whole within `frame_deadline` of its first byte (the
// first request within `frame_deadline` of the accept), and at most
// `max_connections` are served at once (one more is closed with a warning). When the process runs out of
// descriptors or memory, accepting pauses (`first_accept_pause`, doubling up to `longest_accept_pause`) and
// the episode is logged once.

#include "client_connections.hpp"
#include "daemon_state.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <future>
#include <optional>

namespace telvane {

struct SocketLimits {
    std::chrono::milliseconds frame_deadline{std::chrono::seconds(10)};
    std::size_t max_connections = 64;
    std::chrono::milliseconds first_accept_pause{100};
    std::chrono::milliseconds longest_accept_pause{1000};
};

class IpcServer {
  public:
    IpcServer(asio::any_io_executor executor, DaemonState& state, const std::atomic<bool>& shutdown,
              SocketLimits limits = {});
    IpcServer(const IpcServer&) = delete;
    IpcServer& operator=(const IpcServer&) = delete;
    ~IpcServer() { stop(); }

    // Creates the listener and starts accepting on the executor; returns at
    // once. When the listener cannot be created the failure is logged and
    // the daemon runs on without a socket.
    void start();

    // Ends the wait for clients, removes the socket file, then ends the open
    // connections and waits for their threads. The executor must still run.
    void stop();

  private:
    asio::awaitable<void> accept_loop();
    void serve(asio::local::stream_protocol::socket socket);

    asio::strand<asio::any_io_executor> m_strand; // the listener's operations
    const std::atomic<bool>& m_shutdown;
    const SocketLimits m_limits;
    asio::local::stream_protocol::acceptor m_acceptor;
    asio::steady_timer m_pause; // between accepts while out of descriptors
    std::optional<std::filesystem::path> m_path;
    std::optional<std::future<void>> m_accept_loop_ended;
    ClientConnections m_connections;
};

} // namespace telvane
