#pragma once
// The 29 session_db_ commands of the page, by name. Every body reads its
// arguments from the call's JSON object first, then answers "Database not
// initialized" until session_db_init has succeeded, then works under the
// connection's lock. All of them are synchronous and run on the calling
// thread.

#include "base/command_result.hpp"
#include "kerbwise/database/database_slot.hpp"

#include <nlohmann/json.hpp>
#include <span>
#include <string_view>

namespace kerbwise::database {

struct SessionDbCommand {
    std::string_view name;
    base::CommandResult (*body)(DatabaseSlot& database, const nlohmann::json& args);
};

std::span<const SessionDbCommand> session_db_commands();

// The command of that exact name, or nullptr.
const SessionDbCommand* find_session_db_command(std::string_view name);

} // namespace kerbwise::database
