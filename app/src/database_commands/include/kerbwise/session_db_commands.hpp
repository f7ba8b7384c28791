#pragma once
// The session database's commands in the application's router, queued: one
// at a time in the order issued, off the window thread. The database lives
// in one process-wide slot, filled by session_db_init.

#include "kerbwise/command_router.hpp"
#include "kerbwise/database/database_slot.hpp"

#include <memory>

namespace kerbwise {

std::expected<void, std::string> provide_session_db_commands(AppCommandRouter& router,
                                                             std::shared_ptr<database::DatabaseSlot> slot);

} // namespace kerbwise
