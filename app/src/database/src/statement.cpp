/*
 * Wraps one prepared statement: it is compiled, its parameters are bound, step moves from row to
 * row, and the column methods read the current row. The object owns the statement handle and
 * finalizes it, while the connection handle is only borrowed to fetch error messages. Those
 * messages describe the connection's latest call, so they are read right after the call that
 * failed.
 */
#include "kerbwise/database/statement.hpp"

#include <fmt/format.h>
#include <sqlite3.h>
#include <utility>

namespace kerbwise::database {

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

std::expected<Statement, std::string> Statement::prepare(Connection& connection, std::string_view sql) {
    sqlite3* db = connection.handle();
    sqlite3_stmt* handle = nullptr;
    // The length is passed because a view need not end in a zero byte. With no tail pointer, text
    // after the first statement goes unnoticed: "SELECT 1; SELECT 2" compiles only the first.
    int code = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &handle, nullptr);
    if (code != SQLITE_OK) {
        // Copied at once, because the message buffer belongs to the connection and later calls may
        // overwrite it.
        std::string message = sqlite3_errmsg(db);
        int offset = sqlite3_error_offset(db);
        // The low byte of an extended code is the primary code, so 257 still counts as
        // SQLITE_ERROR (1). The offset is -1 when the error points at no particular token.
        if ((sqlite3_extended_errcode(db) & 0xFF) == SQLITE_ERROR && offset >= 0)
            return std::unexpected(fmt::format("{} in {} at offset {}", message, sql, offset));
        return std::unexpected(std::move(message));
    }
    if (!handle) // only white space or comments
        return std::unexpected(std::string("not an SQL statement"));
    return Statement(handle, db);
}

Statement::Statement(Statement&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)), m_connection(other.m_connection) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // Finalizing null does nothing, so a moved-from statement can be assigned to.
        sqlite3_finalize(m_handle);
        m_handle = std::exchange(other.m_handle, nullptr);
        m_connection = other.m_connection;
    }
    return *this;
}

Statement::~Statement() {
    sqlite3_finalize(m_handle);
}

std::unexpected<std::string> Statement::failure() const {
    return std::unexpected(std::string(sqlite3_errmsg(m_connection)));
}

std::expected<void, std::string> Statement::bind_text(int index, std::string_view text) {
    // An empty view may carry no data pointer, which SQLite would bind as NULL.
    const char* data = text.data() ? text.data() : "";
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so text may be gone before the
    // first step. Parameters count from 1, columns from 0.
    if (sqlite3_bind_text64(m_handle, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
        return failure();
    return {};
}

std::expected<void, std::string> Statement::bind_integer(int index, std::int64_t value) {
    if (sqlite3_bind_int64(m_handle, index, value) != SQLITE_OK)
        return failure();
    return {};
}

std::expected<void, std::string> Statement::bind_real(int index, double value) {
    if (sqlite3_bind_double(m_handle, index, value) != SQLITE_OK)
        return failure();
    return {};
}

std::expected<void, std::string> Statement::bind_null(int index) {
    if (sqlite3_bind_null(m_handle, index) != SQLITE_OK)
        return failure();
    return {};
}

// True means a row is ready to read, false that the statement has finished. Text views taken from
// the previous row are no longer valid after this call.
std::expected<bool, std::string> Statement::step() {
    switch (sqlite3_step(m_handle)) {
    case SQLITE_ROW:
        return true;
    case SQLITE_DONE:
        return false;
    default:
        return failure();
    }
}

// Steps to the end and discards the rows, because a statement that returns rows may not have
// finished its work at the first one.
std::expected<void, std::string> Statement::run() {
    while (true) {
        auto row = step();
        if (!row)
            return std::unexpected(std::move(row).error());
        if (!*row)
            return {};
    }
}

int Statement::parameter_count() const {
    return sqlite3_bind_parameter_count(m_handle);
}

bool Statement::is_read_only() const {
    return sqlite3_stmt_readonly(m_handle) != 0;
}

int Statement::column_count() const {
    return sqlite3_column_count(m_handle);
}

std::string_view Statement::column_name(int index) const {
    // SQLite gives null for an index out of range or when memory runs out.
    const char* name = sqlite3_column_name(m_handle, index);
    return name ? std::string_view(name) : std::string_view();
}

StorageClass Statement::column_storage(int index) const {
    // Ask for the class before reading the value: reading a number as text can convert it in
    // place, and the reported type is then undefined.
    switch (sqlite3_column_type(m_handle, index)) {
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

std::int64_t Statement::column_integer(int index) const {
    return sqlite3_column_int64(m_handle, index);
}

double Statement::column_real(int index) const {
    return sqlite3_column_double(m_handle, index);
}

std::string_view Statement::column_text(int index) const {
    const unsigned char* text = sqlite3_column_text(m_handle, index);
    // Asked for after the text, since fetching the text may convert the value and so change its
    // length.
    int size = sqlite3_column_bytes(m_handle, index);
    // NULL and empty text both give an empty view; column_storage tells them apart.
    return text ? std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size))
                : std::string_view();
}

std::size_t Statement::column_bytes(int index) const {
    // For a number this is the length of its text form: 12345 gives 5.
    return static_cast<std::size_t>(sqlite3_column_bytes(m_handle, index));
}

} // namespace kerbwise::database
