#pragma once
// A move-only owner of one SQLite connection. It closes after every
// statement of the connection has been released.

#include "base/sqlite/statement.hpp"

#include <filesystem>
#include <string_view>

namespace base::sqlite {

enum class OpenMode {
    ReadWriteCreate,
    ReadOnly, // the file must exist; nothing can be written through the connection
};

class Connection {
  public:
    // Opens read-write, creating the file (or read-only), with URI names
    // accepted and without SQLite's own per-connection mutex: whoever shares
    // a connection locks it. A statement that finds the database locked by
    // another connection retries for up to `busy_timeout_ms`.
    static Result<Connection> open(const std::filesystem::path& path, int busy_timeout_ms,
                                   OpenMode mode = OpenMode::ReadWriteCreate);

    Connection() = default;
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // A fresh statement for the first statement of `sql`; what follows it is
    // not compiled. A syntax error with a known place reads
    // "{message} in {sql} at offset {n}"; text without a statement (only
    // blanks or comments) fails with "not an SQL statement".
    Result<Statement> prepare(std::string_view sql) const;

    // Runs every statement of `sql` once; rows they return are ignored.
    Result<void> execute_batch(const char* sql) const;

    // True between BEGIN and COMMIT or ROLLBACK.
    bool in_transaction() const;

    // Rows changed by the last INSERT, UPDATE or DELETE.
    std::int64_t changes() const;

    // SQLite's message for the last failure on this connection.
    std::string last_error_message() const;

    sqlite3* handle() const { return m_connection; }

  private:
    explicit Connection(sqlite3* connection) : m_connection(connection) {}

    sqlite3* m_connection = nullptr;
};

} // namespace base::sqlite
