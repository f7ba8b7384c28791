#pragma once
// The one connection of a process to `activities.db`, shared by every store
// operation and guarded by a blocking mutex. Copies of the handle share the
// connection; it closes with the last copy.
//
// Operations that take the handle lock it themselves, for their whole run.
// Code that works on a connection its caller has already locked (the schema
// and column migrations, row readers) takes the LockedConnection instead, so
// that it cannot lock the mutex a second time.

#include "activity_store/error.hpp"
#include "base/sqlite/connection.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>

namespace activity_store::db {

// The schema version, stored in SQLite's `user_version`.
inline constexpr std::int32_t schema_version = 4;

// Every statement that finds the database locked by another connection waits this long.
inline constexpr int busy_timeout_ms = 5000;

class LockedConnection {
  public:
    LockedConnection(std::unique_lock<std::mutex> lock, const base::sqlite::Connection& connection)
        : m_lock(std::move(lock)), m_connection(&connection) {}

    const base::sqlite::Connection* operator->() const { return m_connection; }
    const base::sqlite::Connection& operator*() const { return *m_connection; }

  private:
    std::unique_lock<std::mutex> m_lock;
    const base::sqlite::Connection* m_connection;
};

class ActivityDatabase {
  public:
    // Opens the file (creating it), sets the connection up, and brings the
    // schema to version 4: the forced rebuild of versions 1 to 3 (after a
    // backup beside the file), then the column migrations.
    static StoreResult<ActivityDatabase> open(const std::filesystem::path& path);

    // Waits for the connection's mutex and holds it while the guard lives.
    LockedConnection lock() const;

    // Fails when the database refuses writes for good (a read-only file or
    // file system), and changes nothing: a write is tried and rolled back.
    // One that is full or busy now passes; those may pass.
    StoreResult<void> check_writable() const;

  private:
    struct Shared {
        std::mutex mutex;
        base::sqlite::Connection connection;
    };

    explicit ActivityDatabase(base::sqlite::Connection connection);

    std::shared_ptr<Shared> m_shared;
};

} // namespace activity_store::db
