#pragma once
// The page's sessions still open in the session database. One copy of the
// application runs per user, so every session without an end is one its
// page recorded and did not end: a page that reloads, or a run that ends,
// ends them.

#include "kerbwise/database/database_slot.hpp"

#include <cstdint>
#include <expected>
#include <string>

namespace kerbwise::database {

// Gives every session without an end the end `ended_at_ms` (milliseconds
// since the epoch). Nothing while the database is not open. The number of
// sessions ended, or the database's text.
std::expected<std::int64_t, std::string> end_open_sessions(DatabaseSlot& slot, std::int64_t ended_at_ms);

} // namespace kerbwise::database
