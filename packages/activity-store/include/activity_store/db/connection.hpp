#pragma once
// A move-only owner of one SQLite connection.

#include "activity_store/db/statement.hpp"
#include "activity_store/error.hpp"

#include <cstdint>
#include <filesystem>
#include <string_view>

struct sqlite3;

namespace activity_store::db {

// SQLite's failure on a connection: its result code and message.
DatabaseError sqlite_error(sqlite3* connection, int code);

class Connection {
public:
    // Opens read-write, creating the file, with URI names accepted and without
    // SQLite's own per-connection mutex: whoever shares a connection locks it.
    // The connection waits up to `busy_timeout_ms` on a database that another
    // connection has locked.
    static StoreResult<Connection> open(const std::filesystem::path& path, int busy_timeout_ms);

    Connection() = default;
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // A fresh statement for the first statement of `sql`.
    StoreResult<Statement> prepare(std::string_view sql) const;

    // Runs every statement of `sql` once; rows they return are ignored.
    StoreResult<void> execute_batch(const char* sql) const;

    // True between BEGIN and COMMIT or ROLLBACK.
    bool in_transaction() const;

    // Rows changed by the last INSERT, UPDATE or DELETE.
    std::int64_t changes() const;

    sqlite3* handle() const { return m_connection; }

private:
    explicit Connection(sqlite3* connection) : m_connection(connection) {}

    sqlite3* m_connection = nullptr;
};

} // namespace activity_store::db
