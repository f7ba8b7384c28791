/*
 * Wraps one prepared SQLite statement: values are bound, step moves from row to row, and the
 * column readers look at the row that step last produced. To run it again, reset it first and then
 * bind new values. The statement owns its sqlite3_stmt but only borrows the connection, which it
 * needs for error messages. Views returned for text belong to SQLite and last only until the
 * statement moves on.
 */
#include "base/sqlite/statement.hpp"

#include "base/expected.hpp"

#include <sqlite3.h>
#include <type_traits>
#include <utility>

namespace base::sqlite {

std::string_view storage_class_name(StorageClass storage) {
    switch (storage) {
    case StorageClass::Integer:
        return "INTEGER";
    case StorageClass::Real:
        return "REAL";
    case StorageClass::Text:
        return "TEXT";
    case StorageClass::Blob:
        return "BLOB";
    case StorageClass::Null:
        return "NULL";
    }
    return "NULL";
}

// The source is left with null pointers, and finalizing null does nothing, so both destructors can
// run.
Statement::Statement(Statement&& other) noexcept
    : m_connection(std::exchange(other.m_connection, nullptr)),
      m_statement(std::exchange(other.m_statement, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // The statement held so far is released first; otherwise its pointer would be lost in the
        // assignment below.
        sqlite3_finalize(m_statement);
        m_connection = std::exchange(other.m_connection, nullptr);
        m_statement = std::exchange(other.m_statement, nullptr);
    }
    return *this;
}

Statement::~Statement() {
    sqlite3_finalize(m_statement);
}

// Indexes start at 1, matching ?1, ?2 in the SQL. Binding fails on an index out of range, or on a
// statement that has been stepped and not reset.
Result<void> Statement::bind(int index, const Value& value) {
    int code = std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::nullptr_t>) {
                return sqlite3_bind_null(m_statement, index);
            } else if constexpr (std::is_same_v<V, std::int64_t>) {
                return sqlite3_bind_int64(m_statement, index, v);
            } else if constexpr (std::is_same_v<V, double>) {
                return sqlite3_bind_double(m_statement, index, v);
            } else {
                // An empty view may hold no pointer, which SQLite would bind as NULL.
                const char* bytes = v.data() ? v.data() : "";
                // SQLITE_TRANSIENT makes SQLite copy the bytes before returning, so the caller's
                // string may go away before step.
                return sqlite3_bind_text64(m_statement, index, bytes, v.size(), SQLITE_TRANSIENT,
                                           SQLITE_UTF8);
            }
        },
        value);
    if (code != SQLITE_OK)
        return std::unexpected(error_of(m_connection, code));
    return {};
}

// True means a row is ready to read, false that the statement has finished.
Result<bool> Statement::step() {
    int code = sqlite3_step(m_statement);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    return std::unexpected(error_of(m_connection, code));
}

Result<void> Statement::run() {
    // Rows are thrown away. Stepping on to the end matters because a statement stopped at a row
    // has not completed; an error leaves the loop through KW_TRY.
    while (KW_TRY(step())) {
    }
    return {};
}

void Statement::reset() {
    // The returned code only repeats the failure of the last step, which step has already
    // reported. Bound values survive a reset.
    sqlite3_reset(m_statement);
}

int Statement::parameter_count() const {
    return sqlite3_bind_parameter_count(m_statement);
}

bool Statement::is_read_only() const {
    // SQLite also answers true for BEGIN, COMMIT and similar statements, as they do not change the
    // database directly.
    return sqlite3_stmt_readonly(m_statement) != 0;
}

int Statement::column_count() const {
    return sqlite3_column_count(m_statement);
}

std::string_view Statement::column_name(int column) const {
    const char* name = sqlite3_column_name(m_statement, column);
    // SQLite gives null for a column out of range or when memory runs out, and a string_view must
    // not be built from null.
    return name ? std::string_view(name) : std::string_view();
}

StorageClass Statement::storage(int column) const {
    // Only meaningful while a row is current, and before a reader has made SQLite convert the
    // column.
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER:
        return StorageClass::Integer;
    case SQLITE_FLOAT:
        return StorageClass::Real;
    case SQLITE_TEXT:
        return StorageClass::Text;
    case SQLITE_BLOB:
        return StorageClass::Blob;
    default:
        return StorageClass::Null;
    }
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(m_statement, column);
}

double Statement::real(int column) const {
    return sqlite3_column_double(m_statement, column);
}

std::string_view Statement::text(int column) const {
    // The text is fetched before its length because fetching may convert the value to UTF-8 and
    // change its byte count. SQL NULL comes back as a null pointer and becomes an empty view, so
    // only storage() can tell it from an empty string.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    if (!bytes)
        return {};
    return {bytes, static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column))};
}

std::size_t Statement::bytes(int column) const {
    // For a number this is the length of its text form, since SQLite converts it in order to
    // count.
    return static_cast<std::size_t>(sqlite3_column_bytes(m_statement, column));
}

} // namespace base::sqlite
