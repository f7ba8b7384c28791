#pragma once
// A move-only owner of one prepared SQLite statement. Every value reaches
// SQLite through bind (?1, ?2, …); nothing is ever written into SQL text.

#include "base/sqlite/error.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace base::sqlite {

template <class T>
using Result = std::expected<T, Error>;

// A value bound to a parameter. Texts are copied by SQLite when bound.
using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string_view>;

// SQLite's storage class of a column value.
enum class StorageClass : std::uint8_t { Integer, Real, Text, Blob, Null };
std::string_view storage_class_name(StorageClass storage); // "INTEGER", "REAL", "TEXT", "BLOB", "NULL"

class Statement {
  public:
    Statement() = default;
    Statement(sqlite3* connection, sqlite3_stmt* statement)
        : m_connection(connection), m_statement(statement) {}
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // `index` counts from 1, as the ?N in the SQL text.
    Result<void> bind(int index, const Value& value);

    // Binds the values to ?1, ?2, … in order.
    template <class... Values>
    Result<void> bind_all(const Values&... values) {
        int index = 0;
        Result<void> result;
        (void)((result = bind(++index, Value(values))) && ...);
        return result;
    }

    // Fetches the next row: true while there is one, false once the statement is done.
    Result<bool> step();
    // Runs a statement to its end; rows it returns are passed over.
    Result<void> run();
    // Makes the statement ready to run again with new bindings.
    void reset();

    int parameter_count() const;
    // True when the statement cannot change the database file.
    bool is_read_only() const;

    // The current row's columns, counted from 0.
    int column_count() const;
    std::string_view column_name(int column) const;
    StorageClass storage(int column) const;
    std::int64_t integer(int column) const;
    double real(int column) const;
    std::string_view text(int column) const; // the bytes as stored, not checked
    std::size_t bytes(int column) const;

    sqlite3_stmt* handle() const { return m_statement; }

  private:
    sqlite3* m_connection = nullptr;
    sqlite3_stmt* m_statement = nullptr;
};

} // namespace base::sqlite
