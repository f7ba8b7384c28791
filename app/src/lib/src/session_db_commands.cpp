/*
 * Makes the session database's commands available to the page by wrapping each in a synchronous
 * router body, all of them working on one shared database slot.
 */
#include "kerbwise/session_db_commands.hpp"

#include "kerbwise/database/session_db_commands.hpp"

#include "base/expected.hpp"

namespace kerbwise {

std::expected<void, std::string> provide_session_db_commands(AppCommandRouter& router,
                                                             std::shared_ptr<database::DatabaseSlot> slot) {
    for (const auto& command : database::session_db_commands()) {
        // Copied, so the stored body does not refer to the loop variable; the captured pointer
        // keeps the slot alive.
        auto body = command.body;
        KW_TRY(router.provide(command.name,
                              SyncCommand([slot, body](const nlohmann::json& args) { return body(*slot, args); })));
    }
    return {};
}

} // namespace kerbwise
