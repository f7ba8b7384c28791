/*
 * Turns a store error into text and classifies database failures by their SQLite code. The kind
 * selects which payload alternative is read, so the two must be set consistently.
 */
#include "activity_store/error.hpp"

#include <sqlite3.h>

namespace activity_store {

// std::get throws when the payload doesn't hold the alternative its kind expects.
std::string ActivityStoreError::detail() const {
    switch (m_kind) {
    case Kind::Database:
        return std::get<DatabaseError>(m_payload).message;
    case Kind::Serialization:
        return std::get<base::json::JsonError>(m_payload).text();
    case Kind::Io:
        return std::get<std::error_code>(m_payload).message();
    case Kind::NotInitialized:
        return {};
    case Kind::ActivityNotFound:
    case Kind::SessionNotFound:
    case Kind::InvalidData:
        return std::get<std::string>(m_payload);
    }
    return {};
}

std::string ActivityStoreError::to_string() const {
    switch (m_kind) {
    case Kind::Database:
        return "Database error: " + detail();
    case Kind::Serialization:
        return "Serialization error: " + detail();
    case Kind::Io:
        return "IO error: " + detail();
    case Kind::ActivityNotFound:
        return "Activity not found: " + detail();
    case Kind::SessionNotFound:
        return "Session not found: " + detail();
    case Kind::NotInitialized:
        return "Database not initialized";
    case Kind::InvalidData:
        return "Invalid data: " + detail();
    }
    return {};
}

// Returns 0, which is SQLITE_OK, when the payload is no database error.
int ActivityStoreError::database_code() const {
    if (const auto* error = std::get_if<DatabaseError>(&m_payload))
        return error->code;
    return 0;
}

bool ActivityStoreError::store_takes_no_writes() const {
    if (m_kind != Kind::Database)
        return false;
    // The low byte of an extended SQLite code is its primary code: SQLITE_IOERR_WRITE is 778, and
    // 778 & 0xff is 10, SQLITE_IOERR. Without the mask, extended codes would miss these cases.
    switch (database_code() & 0xff) {
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_PROTOCOL:
        return true;
    default:
        return false;
    }
}

} // namespace activity_store
