/*
 * Listens on a local socket and passes each accepted connection of the daemon's own user on to be
 * served by a thread. start() opens the listener and launches accept_loop() as a coroutine on the
 * strand; the loop checks who is calling and gives the socket to serve(), which reduces it to a
 * bare descriptor for m_connections. stop() closes the acceptor on that same strand, waits for the
 * loop to end and only then ends the open connections.
 */
#include "ipc_server.hpp"

#include "activity_store/ipc/socket_place.hpp"
#include "base/data_dirs.hpp"
#include "platform/local_socket.hpp"
#include "telvane_log.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <cerrno>
#include <unistd.h>

namespace telvane {
namespace {

using Socket = asio::local::stream_protocol::socket;

// Errors that say the process is out of descriptors or memory: accepting
// again at once would fail the same way, and spin.
bool is_exhaustion(const std::error_code& error) {
    // The values below are errno numbers only in these two categories. Other categories number
    // their errors themselves, so a match on the value alone could take an unrelated error for
    // exhaustion.
    if (error.category() != asio::error::get_system_category() && error.category() != std::system_category())
        return false;
    switch (error.value()) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
        return true;
    default:
        return false;
    }
}

// The socket's place, its private folder made when it is ours to make.
std::expected<std::filesystem::path, std::string> prepare_socket_path() {
    using activity_store::ipc::SocketPlace;
    auto place = activity_store::ipc::socket_place();
    if (!place)
        return std::unexpected(std::string(base::data_dirs::no_data_dir_message));
    // A folder with another owner is used as it stands; nothing is created for it here.
    if (place->folder_owner == SocketPlace::FolderOwner::Daemon) {
        if (auto folder = platform::make_private_directory(place->path.parent_path()); !folder)
            return std::unexpected(folder.error().message());
    }
    return std::move(place->path);
}

} // namespace

// m_strand must stay declared before m_acceptor and m_pause: members are built in declaration
// order, and both are built from it.
IpcServer::IpcServer(asio::any_io_executor executor, DaemonState& state, const std::atomic<bool>& shutdown,
                     SocketLimits limits)
    : m_strand(asio::make_strand(executor)), m_shutdown(shutdown), m_limits(limits), m_acceptor(m_strand),
      m_pause(m_strand), m_connections(state, limits.max_connections, limits.frame_deadline) {}

void IpcServer::start() {
    auto path = prepare_socket_path();
    if (!path) {
        telvane_log.error("Failed to create IPC listener: {}", path.error());
        return;
    }
    auto listener = platform::listen_local_socket(*path);
    if (!listener) {
        telvane_log.error("Failed to create IPC listener: {}", listener.error().message());
        return;
    }
    std::error_code error;
    m_acceptor.assign(asio::local::stream_protocol(), listener->get(), error);
    if (error) {
        telvane_log.error("Failed to create IPC listener: {}", error.message());
        return;
    }
    // The acceptor owns the descriptor from here on. Without the release it would be closed a
    // second time when `listener` goes out of scope.
    listener->release();
    // Set only once the listener works, so that stop() does not unlink a path this server failed
    // to listen on.
    m_path = *path;
    telvane_log.info("IPC server listening on: {}", activity_store::ipc::socket_path_text());

    auto ended = std::make_shared<std::promise<void>>();
    m_accept_loop_ended = ended->get_future();
    // The handler runs however the coroutine ends, by an exception too, so the wait in stop()
    // cannot hang on a loop that threw.
    asio::co_spawn(m_strand, accept_loop(), [ended](std::exception_ptr) { ended->set_value(); });
}

asio::awaitable<void> IpcServer::accept_loop() {
    const uid_t own_uid = platform::own_user_id();
    std::chrono::milliseconds pause = m_limits.first_accept_pause;
    bool exhausted = false;
    while (!m_shutdown.load()) {
        std::error_code error;
        Socket socket(m_strand.get_inner_executor());
        co_await m_acceptor.async_accept(socket, asio::redirect_error(asio::use_awaitable, error));
        // The acceptor may be closed during the pause below instead of during an accept. The next
        // accept then fails with a different error, and the closed acceptor is what ends the loop.
        if (error == asio::error::operation_aborted || !m_acceptor.is_open())
            co_return; // stopped while waiting
        if (error && is_exhaustion(error)) {
            // The waiting client stays queued; what frees a descriptor lets it in.
            if (!exhausted)
                telvane_log.warn("Accept error: {} (accepting again after pauses of up to {} ms)",
                                 error.message(), m_limits.longest_accept_pause.count());
            exhausted = true;
            m_pause.expires_after(pause);
            co_await m_pause.async_wait(asio::redirect_error(asio::use_awaitable, error));
            // With the default limits the waits are 100, 200, 400, 800 and then 1000 ms: 800
            // doubled is 1600, cut to the longest. The first accept that works sets the pause back
            // to 100.
            pause = std::min(pause * 2, m_limits.longest_accept_pause);
            continue;
        }
        if (error) {
            if (!m_shutdown.load())
                telvane_log.debug("Accept error: {}", error.message());
            continue;
        }
        if (exhausted)
            telvane_log.info("Accepting connections again");
        exhausted = false;
        pause = m_limits.first_accept_pause;
        // Another user's connection is closed unanswered.
        auto peer = platform::peer_uid(socket.native_handle());
        if (!peer) {
            telvane_log.warn("Refused a connection of unknown user: {}", peer.error().message());
            continue;
        }
        if (*peer != own_uid) {
            telvane_log.warn("Refused a connection from user {}", *peer);
            continue;
        }
        serve(std::move(socket));
    }
    telvane_log.info("IPC server stopped");
}

void IpcServer::serve(Socket socket) {
    // The connection's thread reads and writes with blocking calls.
    std::error_code ignored;
    socket.native_non_blocking(false, ignored);
    socket.non_blocking(false, ignored);
    // release() detaches the descriptor from asio without closing it, which leaves `descriptor` as
    // its only owner.
    platform::UniqueFd descriptor(socket.release(ignored));
    switch (m_connections.admit(std::move(descriptor))) {
    case ClientConnections::Admission::Served:
    case ClientConnections::Admission::Closing:
        break;
    case ClientConnections::Admission::Full:
        telvane_log.warn("Refused a connection: {} clients are connected already",
                         m_connections.max_connections());
        break;
    case ClientConnections::Admission::NoThread:
        telvane_log.error("Refused a connection: no thread could be started for it");
        break;
    }
}

// A second call, such as the destructor's after an explicit stop, finds both optionals empty and
// goes straight to close_all(). Calling this from the executor's only thread would deadlock: the
// wait would block the thread that has to run the posted close.
void IpcServer::stop() {
    if (m_accept_loop_ended) {
        // The acceptor and the timer may not be used from two threads at once, so they are closed
        // on the strand the loop runs on. Cancelling the timer spares stop() the rest of a pause.
        asio::post(m_strand, [this] {
            std::error_code ignored;
            m_acceptor.close(ignored);
            m_pause.cancel();
        });
        m_accept_loop_ended->wait();
        m_accept_loop_ended.reset();
    }
    if (m_path) {
        ::unlink(m_path->c_str());
        m_path.reset();
    }
    // Comes after the loop has ended, since a loop still running could admit a connection behind
    // the ones being closed.
    m_connections.close_all();
}

} // namespace telvane
