#pragma once
// Where the application keeps its session database: empty until the first
// successful opening, then filled until the process ends. A failed opening
// leaves it empty, so a later call may try again.

#include "kerbwise/database/database.hpp"

#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace kerbwise::database {

inline constexpr std::string_view not_initialized_message = "Database not initialized";

class DatabaseSlot {
  public:
    explicit DatabaseSlot(DatabaseSettings settings = {}) : m_settings(settings) {}
    DatabaseSlot(const DatabaseSlot&) = delete;
    DatabaseSlot& operator=(const DatabaseSlot&) = delete;

    // Opens the database in `folder` unless the slot is filled; when two
    // threads ask at once, one opens and the other waits for its outcome.
    // Failure: the text of Database::open.
    std::expected<void, std::string> open_once(const std::filesystem::path& folder);

    // The open database, or "Database not initialized".
    std::expected<Database*, std::string> get() const;

  private:
    DatabaseSettings m_settings;
    std::mutex m_opening;
    std::unique_ptr<Database> m_database;
    std::atomic<Database*> m_open{nullptr};
};

} // namespace kerbwise::database
