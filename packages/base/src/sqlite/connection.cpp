/*
 * Opens a SQLite database, compiles statements on it and runs SQL batches, handing failures back
 * as Error values. Connection owns the raw handle and gives it up when moved from, while the
 * Statement it prepares borrows the same handle to look up its own error text. Messages have to be
 * taken right after the failing call, because a later call on the connection can replace them.
 */
#include "base/sqlite/connection.hpp"

#include <fmt/format.h>
#include <sqlite3.h>
#include <utility>

namespace base::sqlite {

Error error_of(sqlite3* connection, int code) {
    // The connection's message belongs to its last failure; when that is not
    // this one (a failure reported without touching the connection), the
    // code's own text is what there is.
    if (connection && (sqlite3_extended_errcode(connection) & 0xff) == (code & 0xff))
        return Error{code, sqlite3_errmsg(connection)};
    return Error{code, sqlite3_errstr(code)};
}

Result<Connection> Connection::open(const std::filesystem::path& path, int busy_timeout_ms, OpenMode mode) {
    sqlite3* handle = nullptr;
    // ReadOnly does not create a missing file; the other mode does. NOMUTEX turns off SQLite's own
    // locking of the connection, so two threads must not use it at the same time. URI lets a path
    // starting with "file:" carry options.
    const int flags =
        (mode == OpenMode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
        SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    // SQLite usually sets the handle even when opening fails, which is why it gets an owner before
    // the code is checked.
    int code = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
    Connection connection(handle); // closes the handle on every path out
    if (code != SQLITE_OK)
        return std::unexpected(error_of(handle, code));
    code = sqlite3_busy_timeout(handle, busy_timeout_ms);
    if (code != SQLITE_OK)
        return std::unexpected(error_of(handle, code));
    return connection;
}

Connection::Connection(Connection&& other) noexcept
    : m_connection(std::exchange(other.m_connection, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        // Closing null does nothing, so a moved-from target is fine. With statements still
        // unfinalized, close_v2 postpones the real close until the last one is finalized.
        sqlite3_close_v2(m_connection);
        m_connection = std::exchange(other.m_connection, nullptr);
    }
    return *this;
}

Connection::~Connection() {
    sqlite3_close_v2(m_connection);
}

Result<Statement> Connection::prepare(std::string_view sql) const {
    sqlite3_stmt* statement = nullptr;
    int code =
        sqlite3_prepare_v2(m_connection, sql.data(), static_cast<int>(sql.size()), &statement, nullptr);
    // The offset is -1 when the error points at no particular token, and the message is then left
    // as SQLite worded it.
    if (code != SQLITE_OK) {
        Error error = error_of(m_connection, code);
        int offset = sqlite3_error_offset(m_connection);
        if ((sqlite3_extended_errcode(m_connection) & 0xff) == SQLITE_ERROR && offset >= 0)
            error.message = fmt::format("{} in {} at offset {}", error.message, sql, offset);
        return std::unexpected(std::move(error));
    }
    // Empty SQL or a lone comment compiles with SQLITE_OK but yields no statement, so it needs its
    // own error.
    if (!statement)
        return std::unexpected(Error{SQLITE_MISUSE, "not an SQL statement"});
    return Statement(m_connection, statement);
}

Result<void> Connection::execute_batch(const char* sql) const {
    int code = sqlite3_exec(m_connection, sql, nullptr, nullptr, nullptr);
    if (code != SQLITE_OK)
        return std::unexpected(error_of(m_connection, code));
    return {};
}

bool Connection::in_transaction() const {
    // Autocommit is off from BEGIN until the COMMIT or ROLLBACK.
    return sqlite3_get_autocommit(m_connection) == 0;
}

std::int64_t Connection::changes() const {
    // Counts the rows of the latest finished INSERT, UPDATE or DELETE; other statements leave the
    // number as it was.
    return sqlite3_changes64(m_connection);
}

std::string Connection::last_error_message() const {
    return sqlite3_errmsg(m_connection);
}

} // namespace base::sqlite
