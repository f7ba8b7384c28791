#pragma once
// The 29 session_db_ commands of the page, by name. Every body reads its
// arguments from the call's JSON object first, then answers "Database not
// initialized" until session_db_init has succeeded, then works under the
// connection's lock. All of them are synchronous and run on the calling
// thread; the application runs them one at a time, in the order the page
// issued them. session_db_query alone holds no lock: it reads on a
// connection of its own, and may finish beside the commands issued after it.

#include "base/command_result.hpp"
#include "kerbwise/database/database_slot.hpp"
#include "kerbwise/database/read_only_query.hpp"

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

// session_db_query in its two halves. The first reads the arguments, makes
// the checks and takes the query's snapshot, in the commands' order; the
// second compiles and reads, bounded in time and size, and may run beside
// later commands. Together they are the command's body.
std::expected<PreparedQuery, std::string> begin_session_query(DatabaseSlot& database,
                                                              const nlohmann::json& args);
base::CommandResult finish_session_query(PreparedQuery query);

} // namespace kerbwise::database
