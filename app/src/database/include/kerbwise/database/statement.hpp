#pragma once
// One compiled SQLite statement, released in the destructor. Values are bound
// by position only: outside text never becomes part of the statement.

#include "kerbwise/database/connection.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

struct sqlite3_stmt;

namespace kerbwise::database {

// The storage class of one result column in the current row.
enum class StorageClass : std::uint8_t { Integer, Real, Text, Blob, Null };

std::string_view storage_class_name(StorageClass storage); // "INTEGER", "REAL", "TEXT", "BLOB", "NULL"

class Statement {
  public:
    // Compiles the first statement of `sql`; what follows it is ignored. The
    // failure text is SQLite's message, and for a syntax-like error with a
    // known position: message + " in " + sql + " at offset " + position.
    static std::expected<Statement, std::string> prepare(Connection& connection, std::string_view sql);

    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameters count from 1.
    std::expected<void, std::string> bind_text(int index, std::string_view text);
    std::expected<void, std::string> bind_integer(int index, std::int64_t value);
    std::expected<void, std::string> bind_real(int index, double value);
    std::expected<void, std::string> bind_null(int index);

    // True when a row is ready, false when the statement has finished.
    std::expected<bool, std::string> step();
    // Runs the statement to its end, skipping any rows.
    std::expected<void, std::string> run();

    int parameter_count() const;
    bool is_read_only() const;

    // Columns of the current row count from 0.
    int column_count() const;
    std::string_view column_name(int index) const;
    StorageClass column_storage(int index) const;
    std::int64_t column_integer(int index) const;
    double column_real(int index) const;
    std::string_view column_text(int index) const;
    std::size_t column_bytes(int index) const;

  private:
    Statement(sqlite3_stmt* handle, sqlite3* connection) : m_handle(handle), m_connection(connection) {}
    std::unexpected<std::string> failure() const;

    sqlite3_stmt* m_handle = nullptr;
    sqlite3* m_connection = nullptr;
};

} // namespace kerbwise::database
