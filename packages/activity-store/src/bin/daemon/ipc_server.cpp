#include "ipc_server.hpp"

// g++ 12 at -O1 inlines the client coroutine's frame allocation into the
// accept loop and then pairs Asio's frame operator delete with the
// ::operator new inside Asio's frame allocator: the two do belong together.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "activity_store/ipc/daemon_request.hpp"
#include "activity_store/ipc/daemon_response.hpp"
#include "activity_store/ipc/frame.hpp"
#include "activity_store/ipc/pipe_name.hpp"
#include "base/data_dirs.hpp"
#include "platform/local_socket.hpp"
#include "request_dispatcher.hpp"
#include "telvane_log.hpp"

#include <array>
#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <cstdlib>
#include <unistd.h>

// Asio gives its coroutine frames a class operator new and delete that pair
// up; g++ 12 with the sanitizers no longer sees that pairing in the frames'
// destroy paths and reports a mismatch that is not there.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace telvane {
namespace {

namespace ipc = activity_store::ipc;
using Socket = asio::local::stream_protocol::socket;

// Serves one connection until the client goes, a read or write fails, or a
// length is over the limit. A bad body is answered with Error and the
// connection stays.
asio::awaitable<void> serve_client(Socket socket, DaemonState& state) {
    std::error_code error;
    auto with_error = asio::redirect_error(asio::use_awaitable, error);
    while (true) {
        std::array<std::uint8_t, ipc::frame_header_size> header{};
        co_await asio::async_read(socket, asio::buffer(header), with_error);
        if (error) {
            telvane_log.debug("Client disconnected");
            co_return;
        }
        std::uint32_t length = ipc::frame_length(header);
        if (length > ipc::max_request_size) {
            telvane_log.error("Message too large: {} bytes", length);
            co_return;
        }
        std::string body(length, '\0');
        if (length > 0) {
            co_await asio::async_read(socket, asio::buffer(body), with_error);
            if (error) {
                telvane_log.debug("Client disconnected while reading body");
                co_return;
            }
        }

        auto request = ipc::parse_request(body);
        body = {};
        if (!request) {
            std::string text = request.error().text();
            telvane_log.error("Failed to parse request: {}", text);
            std::string frame =
                ipc::encode_frame(ipc::serialize_response(ipc::response::Error{std::move(text)}));
            // A client that is gone shows at the next read.
            co_await asio::async_write(socket, asio::buffer(frame), with_error);
            continue;
        }
        telvane_log.debug("Received request: {}", ipc::debug_text(*request));
        ipc::DaemonResponse response = handle_request(state, std::move(*request));
        std::string frame = ipc::encode_frame(ipc::serialize_response(response));
        co_await asio::async_write(socket, asio::buffer(frame), with_error);
        if (error) {
            telvane_log.debug("Client disconnected while writing");
            co_return;
        }
    }
}

// The socket's place, its private folder made when it is ours to make.
std::expected<std::filesystem::path, std::string> prepare_socket_path() {
    auto path = ipc::socket_path();
    if (!path)
        return std::unexpected(std::string(base::data_dirs::no_data_dir_message));
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || *runtime != '/') {
        if (auto folder = platform::make_private_directory(path->parent_path()); !folder)
            return std::unexpected(folder.error().message());
    }
    return *path;
}

} // namespace

IpcServer::IpcServer(asio::any_io_executor executor, DaemonState& state, const std::atomic<bool>& shutdown)
    : m_executor(executor), m_strand(asio::make_strand(executor)), m_state(state), m_shutdown(shutdown),
      m_acceptor(m_strand) {}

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
    listener->release();
    m_path = *path;
    telvane_log.info("IPC server listening on: {}", ipc::pipe_display_name());

    asio::co_spawn(
        m_strand,
        [this]() -> asio::awaitable<void> {
            const uid_t own_uid = ::geteuid();
            while (!m_shutdown.load()) {
                std::error_code error;
                Socket socket(m_executor);
                co_await m_acceptor.async_accept(socket, asio::redirect_error(asio::use_awaitable, error));
                if (error == asio::error::operation_aborted || !m_acceptor.is_open())
                    co_return; // stopped while waiting
                if (error) {
                    if (!m_shutdown.load())
                        telvane_log.debug("Accept error: {}", error.message());
                    continue;
                }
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
                asio::co_spawn(m_executor, serve_client(std::move(socket), m_state), asio::detached);
            }
            telvane_log.info("IPC server stopped");
        },
        asio::detached);
}

void IpcServer::stop() {
    asio::post(m_strand, [this] {
        std::error_code ignored;
        m_acceptor.close(ignored);
    });
    if (m_path) {
        ::unlink(m_path->c_str());
        m_path.reset();
    }
}

} // namespace telvane
