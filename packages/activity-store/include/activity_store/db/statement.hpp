#pragma once
// A move-only owner of one prepared SQLite statement. Every value reaches
// SQLite through bind (?1, ?2, …); nothing is ever written into SQL text.

#include "activity_store/error.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace activity_store::db {

// A value bound to a parameter. Texts are copied by SQLite when bound.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string_view>;

// SQLite's storage class of a column value.
enum class StorageClass { Integer, Real, Text, Blob, Null };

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
    StoreResult<void> bind(int index, const SqlValue& value);

    // Binds the values to ?1, ?2, … in order.
    template <class... Values>
    StoreResult<void> bind_all(const Values&... values) {
        int index = 0;
        StoreResult<void> result;
        (void)((result = bind(++index, SqlValue(values))) && ...);
        return result;
    }

    // Fetches the next row: true while there is one, false once the statement is done.
    StoreResult<bool> step();

    // Runs a statement that returns no rows (rows it does return are passed over).
    StoreResult<void> run();

    // Makes the statement ready to run again with new bindings.
    void reset();

    // The current row's columns, counted from 0.
    StorageClass storage(int column) const;
    std::int64_t integer(int column) const;
    double real(int column) const;
    std::string_view text(int column) const; // the bytes as stored, not checked
    std::string_view column_name(int column) const;

    sqlite3_stmt* handle() const { return m_statement; }

private:
    DatabaseError last_error(int code) const;

    sqlite3* m_connection = nullptr;
    sqlite3_stmt* m_statement = nullptr;
};

} // namespace activity_store::db
