#pragma once
// The daemon's socket server: accepts local clients of the same user and
// serves each one's frames strictly in order, many clients at once. Frames
// are a 4-byte little-endian length and a JSON body; a request body may be
// at most 16 MiB long.

#include "daemon_state.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/strand.hpp>
#include <atomic>
#include <filesystem>
#include <optional>

namespace telvane {

class IpcServer {
  public:
    IpcServer(asio::any_io_executor executor, DaemonState& state, const std::atomic<bool>& shutdown);
    IpcServer(const IpcServer&) = delete;
    IpcServer& operator=(const IpcServer&) = delete;

    // Creates the listener and starts accepting on the executor; returns at
    // once. When the listener cannot be created the failure is logged and
    // the daemon runs on without a socket.
    void start();

    // Ends the wait for clients at once and removes the socket file.
    // Connections still open end with the executor.
    void stop();

  private:
    asio::any_io_executor m_executor;
    asio::strand<asio::any_io_executor> m_strand; // the listener's operations
    DaemonState& m_state;
    const std::atomic<bool>& m_shutdown;
    asio::local::stream_protocol::acceptor m_acceptor;
    std::optional<std::filesystem::path> m_path;
};

} // namespace telvane
