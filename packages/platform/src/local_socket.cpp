/*
 * Opens both ends of a Unix stream socket named by a path, and tells which user is at the other
 * end. Listening and connecting take the same steps, first the address and then the socket, so a
 * path that does not fit is refused before anything on disk is touched. Failures come back as
 * error codes.
 */
#include "platform/local_socket.hpp"

#include "base/expected.hpp"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {
namespace {

std::error_code last_error() {
    return std::error_code(errno, std::system_category());
}

std::expected<sockaddr_un, std::error_code> socket_address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (!fits_socket_address(path))
        return std::unexpected(std::make_error_code(std::errc::filename_too_long));
    // The length was checked above, so the text and its NUL fit.
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

std::expected<UniqueFd, std::error_code> stream_socket(Blocking blocking) {
    UniqueFd fd(
        ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (blocking == Blocking::No ? SOCK_NONBLOCK : 0), 0));
    if (!fd)
        return std::unexpected(last_error());
    return fd;
}

} // namespace

uid_t own_user_id() {
    return ::geteuid();
}

// The comparison is strict to leave room for the NUL: with Linux's 108 bytes, the longest path has
// 107.
bool fits_socket_address(const std::filesystem::path& path) {
    const std::string& text = path.native();
    return !text.empty() && text.size() < sizeof(sockaddr_un{}.sun_path);
}

std::expected<UniqueFd, std::error_code> listen_local_socket(const std::filesystem::path& path,
                                                             Blocking blocking) {
    sockaddr_un address = KW_TRY(socket_address(path));
    // A socket file left at the path would make bind() fail with EADDRINUSE. Only a socket is
    // removed: a regular file or a link stays, and bind() reports it.
    struct stat info{};
    if (::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
        ::unlink(path.c_str());
    UniqueFd fd = KW_TRY(stream_socket(blocking));
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return std::unexpected(last_error());
    // The mode is narrowed before listen(), because until then every connect is refused; nobody
    // gets in while the umask's mode still applies.
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd.get(), SOMAXCONN) != 0) {
        // Taken before unlink(), which may overwrite errno.
        auto error = last_error();
        ::unlink(path.c_str());
        return std::unexpected(error);
    }
    return fd;
}

std::expected<UniqueFd, std::error_code> connect_local_socket(const std::filesystem::path& path,
                                                              Blocking blocking) {
    sockaddr_un address = KW_TRY(socket_address(path));
    UniqueFd fd = KW_TRY(stream_socket(blocking));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return std::unexpected(last_error());
    return fd;
}

// The kernel recorded this effective user id when the connection was made, so it can be compared
// with own_user_id().
std::expected<uid_t, std::error_code> peer_uid(int socket) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return std::unexpected(last_error());
    return credentials.uid;
}

} // namespace platform
