/*
 * Opens the database under a mutex and publishes its address through an atomic pointer, so get
 * never waits for an opening in progress. A failed open stores nothing, and the next call tries
 * again.
 */
#include "kerbwise/database/database_slot.hpp"

namespace kerbwise::database {

std::expected<void, std::string> DatabaseSlot::open_once(const std::filesystem::path& folder) {
    std::lock_guard<std::mutex> lock(m_opening);
    if (m_database)
        return {};
    auto database = Database::open(folder, m_settings);
    if (!database)
        return std::unexpected(std::move(database).error());
    m_database = std::move(*database);
    // This release store pairs with the acquire load in get: a thread that sees the pointer also
    // sees the finished Database behind it.
    m_open.store(m_database.get(), std::memory_order_release);
    return {};
}

std::expected<Database*, std::string> DatabaseSlot::get() const {
    if (Database* database = m_open.load(std::memory_order_acquire))
        return database;
    return std::unexpected(std::string(not_initialized_message));
}

} // namespace kerbwise::database
