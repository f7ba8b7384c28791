/*
 * Gives each session whose ended_at is still NULL the same end time and returns how many rows
 * changed.
 */
#include "kerbwise/database/open_sessions.hpp"

#include "base/expected.hpp"

namespace kerbwise::database {

std::expected<std::int64_t, std::string> end_open_sessions(DatabaseSlot& slot, std::int64_t ended_at_ms) {
    auto database = slot.get();
    if (!database)
        return 0; // the page never opened it, so it recorded nothing
    // Held until the return, so no other holder of the lock can run a statement between the UPDATE
    // and the count of its changes.
    auto lock = KW_TRY((*database)->lock());
    auto& connection = lock.connection();
    auto statement = KW_TRY(connection.prepare("UPDATE sessions SET ended_at = ?1 WHERE ended_at IS NULL"));
    KW_TRY(statement.bind_all(ended_at_ms));
    KW_TRY(statement.run());
    return connection.changes();
}

} // namespace kerbwise::database
