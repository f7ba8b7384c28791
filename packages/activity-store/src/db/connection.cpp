/*
 * Wraps a raw SQLite handle in a movable owner that closes it, and turns SQLite's result codes
 * into error values with a code and a message. A connection comes from open and then prepares
 * statements or runs batches of SQL. SQLite's per-connection mutex is turned off, so callers must
 * keep two threads from using one connection at once.
 */
#include "activity_store/db/connection.hpp"

#include <sqlite3.h>

#include <utility>

namespace activity_store::db {

DatabaseError sqlite_error(sqlite3* connection, int code) {
    // The connection's message belongs to its last failure; when that is not
    // this one (a failure reported without touching the connection), the
    // code's own text is what there is.
    if (connection && (sqlite3_extended_errcode(connection) & 0xff) == (code & 0xff))
        return DatabaseError{code, sqlite3_errmsg(connection)};
    return DatabaseError{code, sqlite3_errstr(code)};
}

StoreResult<Connection> Connection::open(const std::filesystem::path& path, int busy_timeout_ms) {
    sqlite3* handle = nullptr;
    constexpr int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    int code = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
    // SQLite usually hands back a handle even when opening fails. It holds the error message and
    // still needs closing, so it gets its owner before the code is checked.
    Connection connection(handle); // closes the handle on every path out
    if (code != SQLITE_OK)
        return std::unexpected(sqlite_error(handle, code));
    code = sqlite3_busy_timeout(handle, busy_timeout_ms);
    if (code != SQLITE_OK)
        return std::unexpected(sqlite_error(handle, code));
    return connection;
}

Connection::Connection(Connection&& other) noexcept
    : m_connection(std::exchange(other.m_connection, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    // Without this check, a self-move would close the handle and then keep it.
    if (this != &other) {
        sqlite3_close_v2(m_connection);
        m_connection = std::exchange(other.m_connection, nullptr);
    }
    return *this;
}

Connection::~Connection() {
    // Closing null does nothing, which covers moved-from objects. The v2 call puts off the real
    // close while statements are still alive.
    sqlite3_close_v2(m_connection);
}

StoreResult<Statement> Connection::prepare(std::string_view sql) const {
    sqlite3_stmt* statement = nullptr;
    // The length is passed along, so the text needs no terminating zero. Only the first statement
    // in it is compiled.
    int code =
        sqlite3_prepare_v2(m_connection, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
    if (code != SQLITE_OK)
        return std::unexpected(sqlite_error(m_connection, code));
    return Statement(m_connection, statement);
}

// Runs the statements in turn and stops at the first failure; outside a transaction, those already
// run stay in effect.
StoreResult<void> Connection::execute_batch(const char* sql) const {
    int code = sqlite3_exec(m_connection, sql, nullptr, nullptr, nullptr);
    if (code != SQLITE_OK)
        return std::unexpected(sqlite_error(m_connection, code));
    return {};
}

bool Connection::in_transaction() const {
    return sqlite3_get_autocommit(m_connection) == 0;
}

// Counts the rows of the latest INSERT, UPDATE or DELETE, without those removed by foreign key
// cascades, so read it before the next write.
std::int64_t Connection::changes() const {
    return sqlite3_changes64(m_connection);
}

} // namespace activity_store::db
