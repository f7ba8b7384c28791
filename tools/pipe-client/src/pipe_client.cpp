/*
 * Moves length-framed messages over a connected local socket. A request is encoded into one frame
 * and written in full, then the response is read in two steps: a header of fixed size, and a body
 * whose length that header gives. Both steps share one deadline, fixed before the first read.
 * Failures come back as text, and nothing here reconnects or resends. Responses carry no matching
 * to requests, so a caller has to receive them in the order they arrive.
 */
#include "pipe_client/pipe_client.hpp"

#include "activity_store/ipc/frame.hpp"
#include "platform/local_socket.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>

namespace pipe_client {

std::expected<PipeClient, std::string> PipeClient::connect(const std::filesystem::path& socket) {
    auto fd = platform::connect_local_socket(socket);
    if (!fd)
        return std::unexpected("cannot connect to " + socket.string() + ": " + fd.error().message());
    return PipeClient(std::move(*fd));
}

std::expected<void, std::string> PipeClient::send(std::string_view body) {
    return send_raw(activity_store::ipc::encode_frame(body));
}

// The socket may take only part of the bytes, so the loop drops what was taken and sends the rest:
// if 4 of 10 go out, the next pass offers 6. Empty input succeeds without a write.
std::expected<void, std::string> PipeClient::send_raw(std::string_view bytes) {
    while (!bytes.empty()) {
        // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE and by default
        // end the process; with it the call fails and the error is returned.
        ssize_t sent = ::send(m_fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(std::string("write failed: ") + std::strerror(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return {};
}

// Takes a point in time, not a duration, so interruptions and partial reads cannot stretch the
// wait. On an error, `out` may already hold part of the data.
std::expected<void, std::string> PipeClient::read_exactly(char* out, std::size_t size,
                                                          std::chrono::steady_clock::time_point give_up) {
    while (size > 0) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
        pollfd watched{m_fd.get(), POLLIN, 0};
        // A negative timeout would make poll wait without end, so a passed deadline becomes 0,
        // which still picks up bytes that have already arrived.
        int ready = ::poll(&watched, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (ready == 0)
            return std::unexpected("timed out");
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(std::string("poll failed: ") + std::strerror(errno));
        }
        ssize_t got = ::recv(m_fd.get(), out, size, 0);
        if (got == 0)
            return std::unexpected("connection closed");
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // A reset is reported in the same words as an orderly close, so callers have one text
            // to check for.
            if (errno == ECONNRESET)
                return std::unexpected("connection closed");
            return std::unexpected(std::string("read failed: ") + std::strerror(errno));
        }
        out += got;
        size -= static_cast<std::size_t>(got);
    }
    return {};
}

std::expected<std::string, std::string> PipeClient::receive(std::chrono::milliseconds timeout) {
    auto give_up = std::chrono::steady_clock::now() + timeout;
    std::array<std::uint8_t, activity_store::ipc::frame_header_size> header{};
    if (auto read = read_exactly(reinterpret_cast<char*>(header.data()), header.size(), give_up); !read)
        return std::unexpected(read.error());
    // For a length of 0 the second read returns at once, without polling, and the result is an
    // empty string.
    std::string body(activity_store::ipc::frame_length(header), '\0');
    if (auto read = read_exactly(body.data(), body.size(), give_up); !read)
        return std::unexpected(read.error());
    return body;
}

std::expected<std::string, std::string> PipeClient::request(std::string_view body,
                                                            std::chrono::milliseconds timeout) {
    if (auto sent = send(body); !sent)
        return std::unexpected(sent.error());
    return receive(timeout);
}

// Only the writing half is shut, so responses can still be received afterwards.
void PipeClient::finish_sending() {
    ::shutdown(m_fd.get(), SHUT_WR);
}

} // namespace pipe_client
