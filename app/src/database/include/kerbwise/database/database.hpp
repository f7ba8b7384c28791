#pragma once
// The session database: one connection to session_data.db behind one mutex.
// Every use takes the lock first and keeps it for all its statements and rows.
// A holder that leaves by an exception marks the lock broken; from then on
// every taker is refused with the poisoned-lock text and the connection stays
// untouched. The file is in write-ahead-log mode, so that the assistant's
// queries read on connections of their own beside the commands' writes,
// neither waiting for the other.

#include "base/sqlite/connection.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace kerbwise::database {

inline constexpr std::string_view database_file_name = "session_data.db";
inline constexpr std::string_view poisoned_lock_message = "poisoned lock: another task failed inside";

struct DatabaseSettings {
    // How long one assistant query may run before it is interrupted.
    std::chrono::milliseconds query_time_limit{2000};
    // The longest text or blob one query may make (a single function call
    // can otherwise build gigabytes in one step).
    int query_value_max_bytes = 1024 * 1024;
    // The most one query's answer may hold, all cells together.
    std::size_t query_answer_max_bytes = 4 * 1024 * 1024;
};

class Database;

// Exclusive use of the connection while it lives.
class DatabaseLock {
  public:
    DatabaseLock(DatabaseLock&& other) noexcept = default;
    DatabaseLock& operator=(DatabaseLock&&) = delete;
    ~DatabaseLock();

    base::sqlite::Connection& connection() const;
    const DatabaseSettings& settings() const;

  private:
    friend class Database;
    DatabaseLock(Database& database, std::unique_lock<std::mutex> lock);

    Database* m_database;
    std::unique_lock<std::mutex> m_lock;
    int m_uncaught_at_start;
};

class Database {
  public:
    // Creates `folder` with its parents, opens or creates session_data.db in it
    // and creates every missing table and index. Failure texts: the system's
    // description of a folder that cannot be made, "Failed to open database: "
    // + SQLite's message, or the message of the first schema statement that fails.
    static std::expected<std::unique_ptr<Database>, std::string> open(const std::filesystem::path& folder,
                                                                      DatabaseSettings settings = {});

    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // The lock, or the poisoned-lock text.
    std::expected<DatabaseLock, std::string> lock();

    // A read-only connection of its own for one assistant query: it shares
    // no lock with the commands' connection, and no text or blob it makes is
    // longer than the settings allow. Failure: SQLite's message.
    std::expected<base::sqlite::Connection, std::string> open_query_connection() const;

    const DatabaseSettings& settings() const { return m_settings; }

  private:
    friend class DatabaseLock;
    // Only open() makes a Database.
    struct OpenKey {
        explicit OpenKey() = default;
    };

  public:
    Database(OpenKey, base::sqlite::Connection connection, std::filesystem::path file,
             DatabaseSettings settings)
        : m_connection(std::move(connection)), m_file(std::move(file)), m_settings(settings) {}

  private:
    base::sqlite::Connection m_connection;
    std::filesystem::path m_file;
    DatabaseSettings m_settings;
    std::mutex m_mutex;
    std::atomic<bool> m_poisoned{false};
};

} // namespace kerbwise::database
