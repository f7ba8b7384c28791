/*
 * Lets a second start of the app pass its arguments and working directory to the instance already
 * running, over a local socket. The second start sends one length-prefixed JSON frame through
 * hand_over and waits for a single byte in return. On the other side HandoverServer accepts
 * connections from the GLib main loop, collects each frame in a Connection, runs the callback and
 * then sends that byte. Connections belong to the server and are taken out by an idle source,
 * never inside their own callback. The instance lock must be held before the server is started.
 */
#include "desktop/single_instance.hpp"

#include "base/data_dirs.hpp"
#include "base/json/read.hpp"
#include "base/json/write.hpp"
#include "base/log.hpp"
#include "platform/local_socket.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fmt/format.h>
#include <glib-unix.h>
#include <glib.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace desktop {

namespace {

inline constinit base::log::Target instance_log{"desktop::single_instance"};

constexpr std::uint8_t handled_answer = 1;

std::string system_error(std::string_view what, std::error_code error) {
    return fmt::format("{}: {}", what, error.message());
}

std::expected<void, std::string> private_dir(const std::filesystem::path& dir) {
    if (auto made = platform::make_private_directory(dir); !made)
        return std::unexpected(
            system_error("cannot make " + dir.string() + " a private folder", made.error()));
    return {};
}

// Socket addresses hold only a short path, so the folder is judged with the socket's file name
// already added.
bool fits_socket_path(const std::filesystem::path& dir) {
    return platform::fits_socket_address(dir / "instance.sock");
}

} // namespace

constexpr auto record_description(std::type_identity<Handover>) {
    return base::json::record<Handover>("Handover", base::json::field<&Handover::argv>("argv"),
                                        base::json::field<&Handover::cwd>("cwd"));
}

// The frame is four bytes of length, lowest byte first, then the JSON without a terminator. A JSON
// text of 300 bytes starts with 44, 1, 0, 0, as 44 + 1 * 256 = 300. Connection::complete reads the
// same layout, so the two must change together.
std::vector<std::uint8_t> encode_handover(const Handover& handover) {
    std::string json = base::json::to_json(handover);
    auto size = static_cast<std::uint32_t>(json.size());
    std::vector<std::uint8_t> frame(4 + json.size());
    for (int i = 0; i < 4; ++i)
        frame[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
    std::memcpy(frame.data() + 4, json.data(), json.size());
    return frame;
}

std::expected<Handover, std::string> decode_handover(std::string_view json) {
    auto handover = base::json::from_text<Handover>(json);
    if (!handover)
        return std::unexpected(handover.error().text());
    return std::move(*handover);
}

// Prefers the runtime folder and falls back to the data folder when the first is absent, too long
// for a socket or cannot be made private. Failures of the first choice are not reported; those of
// the second are, as nothing is left to try. Both starts must arrive at the same folder to meet.
std::expected<std::filesystem::path, std::string> single_instance_dir(std::string_view identifier) {
    if (auto runtime = base::data_dirs::runtime_dir()) {
        std::filesystem::path dir = *runtime / identifier;
        if (fits_socket_path(dir) && private_dir(dir))
            return dir;
    }
    auto data = base::data_dirs::local_data_dir();
    if (!data)
        return std::unexpected(std::string(base::data_dirs::no_data_dir_message));
    std::filesystem::path dir = *data / identifier / "run";
    if (!fits_socket_path(dir))
        return std::unexpected(fmt::format("the path {} is too long for a socket", dir.string()));
    if (auto made = private_dir(dir); !made)
        return std::unexpected(made.error());
    return dir;
}

// One second start being read. GLib holds a raw pointer to this object, so it must stay at its
// address and outlive its sources; the server's unique_ptr and the destructor see to that.
struct HandoverServer::Connection {
    HandoverServer* server = nullptr;
    platform::UniqueFd fd;
    unsigned source = 0;
    unsigned removal = 0; // the idle source that takes it out of the server
    std::string received;

    // Both ids must be zero once their source has ended, because GLib complains when asked to
    // remove a source that no longer exists. The body runs before the members are destroyed, so
    // the watch is gone before the descriptor closes.
    ~Connection() {
        for (unsigned pending : {source, removal})
            if (pending)
                g_source_remove(pending);
    }

    // Reads until the socket has nothing left, since a frame may come in several pieces; whatever
    // has arrived waits in received for the next call.
    static gboolean readable(gint, GIOCondition, gpointer data) {
        auto* connection = static_cast<Connection*>(data);
        char buffer[4096];
        while (true) {
            ssize_t got = ::recv(connection->fd.get(), buffer, sizeof buffer, 0);
            if (got > 0) {
                connection->received.append(buffer, static_cast<std::size_t>(got));
                // The extra 4 is the length prefix. This bounds memory even while the announced
                // size is still being ignored.
                if (connection->received.size() > max_handover_bytes + 4)
                    return connection->fail("the hand-over is too large");
                if (connection->complete())
                    return G_SOURCE_REMOVE;
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return G_SOURCE_CONTINUE;
            if (got < 0 && errno == EINTR)
                continue;
            return connection->fail("the second start closed the connection early");
        }
    }

    gboolean fail(std::string_view why) {
        instance_log.warn("Ignored a single-instance hand-over: {}", why);
        // The watch ends through the return value, or through complete returning true, so its id
        // is cleared here to keep the destructor from removing it again.
        source = 0;
        server->drop(this);
        return G_SOURCE_REMOVE;
    }

    // True once the whole frame has been read and handled.
    bool complete() {
        if (received.size() < 4)
            return false;
        auto bytes = reinterpret_cast<const unsigned char*>(received.data());
        // The top byte is widened before the shift, because moving a value of 128 or more up by 24
        // bits does not fit a signed int.
        std::uint32_t size = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (std::uint32_t(bytes[3]) << 24);
        // Checked as soon as the prefix is there, so an oversized frame is turned away without
        // waiting for its body.
        if (size > max_handover_bytes) {
            fail("the hand-over is too large");
            return true;
        }
        if (received.size() < 4 + std::size_t(size))
            return false;
        auto handover = decode_handover(std::string_view(received).substr(4, size));
        if (!handover) {
            fail(handover.error());
            return true;
        }
        // Runs before the byte is sent, so a confirmed hand-over means that the callback has
        // returned.
        server->m_callback(std::move(*handover));
        // The second start waits for this byte before it ends.
        ::send(fd.get(), &handled_answer, 1, MSG_NOSIGNAL);
        source = 0;
        server->drop(this);
        return true;
    }
};

std::expected<std::unique_ptr<HandoverServer>, std::string>
HandoverServer::start(const std::filesystem::path& socket, Callback callback) {
    std::unique_ptr<HandoverServer> server(new HandoverServer());
    server->m_path = socket;
    server->m_callback = std::move(callback);
    // We hold the instance lock, so a socket file left here is stale.
    auto listener = platform::listen_local_socket(socket, platform::Blocking::No);
    if (!listener) {
        if (listener.error() == std::errc::filename_too_long)
            return std::unexpected(fmt::format("the path {} is too long for a socket", socket.string()));
        return std::unexpected(system_error("cannot listen on " + socket.string(), listener.error()));
    }
    server->m_fd = std::move(*listener);
    // GLib gets the raw pointer; it stays valid when the unique_ptr is returned, as only ownership
    // moves. The destructor removes the source.
    server->m_source = g_unix_fd_add(
        server->m_fd.get(), G_IO_IN,
        [](gint, GIOCondition, gpointer data) -> gboolean {
            static_cast<HandoverServer*>(data)->accept_ready();
            return G_SOURCE_CONTINUE;
        },
        server.get());
    return server;
}

// Connections go first, as their idle sources reach back into this server. The listening watch is
// removed before its descriptor closes, so the loop does not poll a closed one. The socket file is
// deleted only if listening had succeeded.
HandoverServer::~HandoverServer() {
    m_connections.clear();
    if (m_source)
        g_source_remove(m_source);
    if (m_fd) {
        m_fd.reset();
        ::unlink(m_path.c_str());
    }
}

void HandoverServer::accept_ready() {
    // Takes every waiting connection in one wake-up and stops when accept4 yields no descriptor.
    // The listener is non-blocking, so an empty backlog ends the loop instead of stalling the main
    // loop.
    while (true) {
        platform::UniqueFd fd(::accept4(m_fd.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!fd)
            return;
        auto peer = platform::peer_uid(fd.get());
        // Only processes of the same user may hand over arguments; when the peer's identity cannot
        // be read, the connection is refused as well. Leaving the loop body closes it.
        if (!peer || *peer != platform::own_user_id()) {
            instance_log.warn("Refused a single-instance connection from uid {}", peer.value_or(0));
            continue;
        }
        auto connection = std::make_unique<Connection>();
        connection->server = this;
        connection->fd = std::move(fd);
        connection->source =
            g_unix_fd_add(connection->fd.get(), G_IO_IN, Connection::readable, connection.get());
        m_connections.push_back(std::move(connection));
    }
}

void HandoverServer::drop(Connection* connection) {
    // Removed later: this runs inside the connection's own callback.
    connection->source = 0;
    // A server that ends first removes it with the rest.
    connection->removal = g_idle_add(
        [](gpointer data) {
            auto* connection = static_cast<Connection*>(data);
            // Cleared before the erase below, which destroys the connection: its destructor would
            // otherwise remove the idle source that is running right now.
            connection->removal = 0;
            auto& all = connection->server->m_connections;
            std::erase_if(
                all, [connection](const std::unique_ptr<Connection>& c) { return c.get() == connection; });
            return G_SOURCE_REMOVE;
        },
        connection);
}

std::expected<void, std::string> hand_over(const std::filesystem::path& socket, const Handover& handover,
                                           std::chrono::milliseconds timeout) {
    std::vector<std::uint8_t> frame = encode_handover(handover);
    if (frame.size() > max_handover_bytes + 4)
        return std::unexpected(std::string("the arguments are too large to hand over"));
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + timeout;
    auto left_ms = [&] {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // A negative timeout would make poll wait forever, so a passed deadline becomes 0. The
        // upper bound keeps the value within an int.
        return static_cast<int>(std::clamp<std::int64_t>(left, 0, 1'000'000));
    };
    auto no_answer = [&] {
        return std::unexpected(
            fmt::format("the running instance did not answer within {} ms", timeout.count()));
    };
    // Every step is bounded by the one deadline: a running instance whose
    // loop is stuck never accepts, reads or answers, and the second start
    // must not hang on it.
    // The running instance takes its lock a moment before it listens; a full
    // backlog refuses a non-blocking connection with EAGAIN.
    platform::UniqueFd fd;
    // Pauses double from 5 ms up to 200 ms. With a timeout of 100 ms the sleeps are 5, 10, 20 and
    // 40; the next one, 80, would overrun the deadline and ends the attempts.
    for (auto pause = std::chrono::milliseconds(5);;
         pause = std::min(pause * 2, std::chrono::milliseconds(200))) {
        auto connected = platform::connect_local_socket(socket, platform::Blocking::No);
        if (connected) {
            fd = std::move(*connected);
            break;
        }
        if (Clock::now() + pause > deadline) {
            if (connected.error() == std::errc::resource_unavailable_try_again)
                return no_answer();
            return std::unexpected(system_error("cannot reach the running instance", connected.error()));
        }
        std::this_thread::sleep_for(pause);
    }
    std::size_t sent = 0;
    while (sent < frame.size()) {
        ssize_t wrote = ::send(fd.get(), frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0 && errno == EAGAIN) {
            pollfd writable{fd.get(), POLLOUT, 0};
            if (::poll(&writable, 1, left_ms()) <= 0)
                return no_answer();
            continue;
        }
        if (wrote <= 0)
            return std::unexpected(system_error("cannot hand over to the running instance",
                                                std::error_code(errno, std::system_category())));
        // A send may take only part of the frame, so the next round continues from this offset.
        sent += static_cast<std::size_t>(wrote);
    }
    pollfd readable{fd.get(), POLLIN, 0};
    // Waits at least 1 ms, so an answer can still be picked up when sending has used up the time.
    int ready = ::poll(&readable, 1, std::max(left_ms(), 1));
    std::uint8_t answer = 0;
    bool handled = ready == 1 && ::recv(fd.get(), &answer, 1, 0) == 1 && answer == handled_answer;
    fd.reset();
    // A timeout is told apart from a closed connection or a wrong byte, which count as no
    // confirmation.
    if (ready == 0)
        return no_answer();
    if (!handled)
        return std::unexpected(std::string("the running instance did not confirm the hand-over"));
    return {};
}

} // namespace desktop
