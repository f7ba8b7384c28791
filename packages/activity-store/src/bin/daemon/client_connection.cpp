#include "client_connection.hpp"

#include "activity_store/ipc/daemon_request.hpp"
#include "activity_store/ipc/daemon_response.hpp"
#include "activity_store/ipc/frame.hpp"
#include "client_subscriptions.hpp"
#include "log_text.hpp"
#include "request_dispatcher.hpp"
#include "telvane_log.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>

namespace telvane {
namespace {

namespace ipc = activity_store::ipc;
using Clock = std::chrono::steady_clock;

// What one read takes from the socket at most: a large body comes in pieces
// of this size, so a frame costs memory only as its bytes arrive.
constexpr std::size_t read_piece = 64 * 1024;
// A buffer that held a large frame is given back once it is empty.
constexpr std::size_t kept_capacity = 1024 * 1024;

class ClientConnection {
  public:
    ClientConnection(int socket, DaemonState& state, std::chrono::milliseconds frame_deadline,
                     Clock::time_point accepted_at, const std::atomic<bool>& server_closing)
        : m_socket(socket), m_state(state), m_subscriptions(state), m_frame_deadline(frame_deadline),
          m_first_request_deadline(accepted_at + frame_deadline), m_server_closing(server_closing),
          m_piece(std::make_unique_for_overwrite<char[]>(read_piece)) {}

    void serve() {
        while (auto body_length = next_frame()) {
            std::string_view body(m_input.data() + ipc::frame_header_size, *body_length);
            auto request = ipc::parse_request(body);
            consume(ipc::frame_header_size + *body_length);
            if (!request) {
                std::string text = request.error().text();
                telvane_log.error("Failed to parse request: {}", clipped_for_log(text));
                // A client that is gone shows at the next read.
                send_frame(ipc::serialize_response(ipc::response::Error{std::move(text)}));
                continue;
            }
            if (telvane_log.enabled(base::log::Level::Debug))
                telvane_log.debug("Received request: {}", clipped_for_log(ipc::debug_text(*request)));
            ipc::DaemonResponse response = handle_request(m_state, std::move(*request), m_subscriptions);
            if (!send_frame(ipc::serialize_response(response))) {
                if (!m_server_closing.load())
                    telvane_log.debug("Client disconnected while writing");
                return;
            }
        }
    }

  private:
    // The length of the next whole frame's body, its bytes at the start of
    // m_input; nothing when the connection is to end (the reason is logged).
    std::optional<std::size_t> next_frame() {
        // A connection that has not asked yet holds a place that others may
        // need, so its first request counts from the accept.
        std::optional<Clock::time_point> deadline = m_first_request_deadline;
        if (!deadline && !m_input.empty()) // the next frame's first bytes came with the last one
            deadline = Clock::now() + m_frame_deadline;
        while (true) {
            if (m_input.size() >= ipc::frame_header_size) {
                std::array<std::uint8_t, ipc::frame_header_size> header;
                std::memcpy(header.data(), m_input.data(), header.size());
                std::uint32_t length = ipc::frame_length(header);
                if (length > ipc::max_request_size) {
                    telvane_log.error("Message too large: {} bytes", length);
                    return std::nullopt;
                }
                if (m_input.size() - ipc::frame_header_size >= length) {
                    m_first_request_deadline.reset();
                    return length;
                }
            }
            if (deadline && !wait_for_bytes(*deadline))
                return std::nullopt;
            ssize_t got = ::recv(m_socket, m_piece.get(), read_piece, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                if (m_server_closing.load())
                    return std::nullopt;
                if (m_input.size() < ipc::frame_header_size)
                    telvane_log.debug("Client disconnected");
                else
                    telvane_log.debug("Client disconnected while reading body");
                return std::nullopt;
            }
            if (!deadline)
                deadline = Clock::now() + m_frame_deadline;
            m_input.append(m_piece.get(), static_cast<std::size_t>(got));
        }
    }

    // Waits until the socket has bytes (or its end) to read; false once the
    // frame's deadline has passed.
    bool wait_for_bytes(Clock::time_point deadline) {
        while (true) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                break;
            pollfd watched{m_socket, POLLIN, 0};
            int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
            if (ready > 0)
                return true;
            if (ready < 0 && errno != EINTR)
                return true; // the read that follows reports it
        }
        if (m_input.empty())
            telvane_log.warn("Closed a connection that sent no request within {} ms",
                             m_frame_deadline.count());
        else
            telvane_log.warn("Closed a connection whose frame was not whole within {} ms",
                             m_frame_deadline.count());
        return false;
    }

    void consume(std::size_t bytes) {
        m_input.erase(0, bytes);
        if (m_input.empty() && m_input.capacity() > kept_capacity)
            m_input = std::string();
    }

    // The response's frame, written whole; false when the client is gone.
    bool send_frame(const std::string& body) {
        std::string frame = ipc::encode_frame(body);
        std::string_view left = frame;
        while (!left.empty()) {
            ssize_t sent = ::send(m_socket, left.data(), left.size(), MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent <= 0)
                return false;
            left.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

    int m_socket;
    DaemonState& m_state;
    ClientSubscriptions m_subscriptions;
    std::chrono::milliseconds m_frame_deadline;
    std::optional<Clock::time_point> m_first_request_deadline; // until the first frame is whole
    const std::atomic<bool>& m_server_closing;
    std::unique_ptr<char[]> m_piece;
    std::string m_input; // bytes received and not yet answered
};

} // namespace

void serve_client(int socket, DaemonState& state, std::chrono::milliseconds frame_deadline,
                  std::chrono::steady_clock::time_point accepted_at,
                  const std::atomic<bool>& server_closing) {
    ClientConnection(socket, state, frame_deadline, accepted_at, server_closing).serve();
}

} // namespace telvane
