/*
 * Owns a single sqlite3 handle: open creates it, a move leaves null in the source, and the
 * destructor closes whatever is left. A moved-from object can still be destroyed or assigned to,
 * because sqlite3_close_v2 does nothing with null.
 */
#include "kerbwise/database/connection.hpp"

#include <sqlite3.h>
#include <utility>

namespace kerbwise::database {

std::expected<Connection, std::string> Connection::open(const std::filesystem::path& file) {
    sqlite3* handle = nullptr;
    // NOMUTEX drops SQLite's own lock on the connection, so two threads must not use it at the
    // same time.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    int code = sqlite3_open_v2(file.c_str(), &handle, flags, nullptr);
    if (code != SQLITE_OK) {
        // A handle that failed to open still carries the message and must be closed.
        std::string message = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(code);
        sqlite3_close_v2(handle);
        return std::unexpected(std::move(message));
    }
    return Connection(handle);
}

Connection::Connection(Connection&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        // The old handle is closed before it is overwritten, or it would leak.
        sqlite3_close_v2(m_handle);
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

Connection::~Connection() {
    sqlite3_close_v2(m_handle);
}

std::string Connection::last_error_message() const {
    return sqlite3_errmsg(m_handle);
}

} // namespace kerbwise::database
