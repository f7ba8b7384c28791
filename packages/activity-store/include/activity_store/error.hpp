#pragma once
// The one error of the activity store. Its display texts reach the page and
// the logs unchanged, so they are part of the interface.

#include "base/json/error.hpp"
#include "base/sqlite/error.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <system_error>
#include <variant>

namespace activity_store {

// A failure of the SQLite connection: SQLite's result code and message
// ("FOREIGN KEY constraint failed"), or a row-conversion failure.
using DatabaseError = base::sqlite::Error;

class ActivityStoreError {
  public:
    enum class Kind : std::uint8_t {
        Database,
        Serialization,
        Io,
        ActivityNotFound,
        SessionNotFound,
        NotInitialized,
        InvalidData,
    };

    ActivityStoreError(DatabaseError error) : m_kind(Kind::Database), m_payload(std::move(error)) {}
    ActivityStoreError(base::json::JsonError error)
        : m_kind(Kind::Serialization), m_payload(std::move(error)) {}
    ActivityStoreError(std::error_code error) : m_kind(Kind::Io), m_payload(error) {}

    static ActivityStoreError activity_not_found(std::string text) {
        return ActivityStoreError(Kind::ActivityNotFound, std::move(text));
    }
    static ActivityStoreError session_not_found(std::string text) {
        return ActivityStoreError(Kind::SessionNotFound, std::move(text));
    }
    static ActivityStoreError not_initialized() {
        return ActivityStoreError(Kind::NotInitialized, std::string());
    }
    static ActivityStoreError invalid_data(std::string text) {
        return ActivityStoreError(Kind::InvalidData, std::move(text));
    }

    Kind kind() const { return m_kind; }

    // The display text: the case's prefix joined directly to the payload's text.
    std::string to_string() const;

    // The payload's own text (without the prefix).
    std::string detail() const;

    // For Database errors: SQLite's result code (0 for row conversions).
    int database_code() const;

    // Whether the store could not write at all, whatever the write held (its
    // disk full, its file read-only, busy or locked past the timeout, an I/O
    // error): the same write may be taken later. Every other failure belongs
    // to the write itself.
    bool store_takes_no_writes() const;

  private:
    ActivityStoreError(Kind kind, std::string text) : m_kind(kind), m_payload(std::move(text)) {}

    Kind m_kind;
    std::variant<std::string, DatabaseError, base::json::JsonError, std::error_code> m_payload;
};

template <class T>
using StoreResult = std::expected<T, ActivityStoreError>;

} // namespace activity_store
