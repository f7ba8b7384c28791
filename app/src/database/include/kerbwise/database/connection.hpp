#pragma once
// The one owner of an open SQLite connection. Move-only; closing happens in
// the destructor, after every statement of the connection has been released.

#include <expected>
#include <filesystem>
#include <string>

struct sqlite3;

namespace kerbwise::database {

class Connection {
  public:
    // Opens (or creates) the file read-write in multi-thread mode: the caller
    // serialises every use. Failure: SQLite's message.
    static std::expected<Connection, std::string> open(const std::filesystem::path& file);

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    sqlite3* handle() const { return m_handle; }

    // SQLite's message for the last failure on this connection.
    std::string last_error_message() const;

  private:
    explicit Connection(sqlite3* handle) : m_handle(handle) {}
    sqlite3* m_handle = nullptr;
};

} // namespace kerbwise::database
