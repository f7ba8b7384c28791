#pragma once
// The session_db_ commands of the page, by name: the one list of their
// names, which the application's router takes over as they stand. Every body
// reads its arguments from the call's JSON object first, then answers
// "Database not initialized" until session_db_init has succeeded, then works
// under the connection's lock.
//
// This table is apart from the router's because its threading is: its bodies
// are plain synchronous functions that run on the calling thread (tests,
// benchmarks and fuzzers call them so), and the router runs them one at a
// time, in the order the page issued them, off the window thread.
// session_db_query alone holds no lock: it reads on a connection of its own,
// and its entry also names its first half, so that its reading may finish
// beside the commands issued after it.

#include "base/command_result.hpp"
#include "kerbwise/database/database_slot.hpp"
#include "kerbwise/database/read_only_query.hpp"

#include <nlohmann/json.hpp>
#include <span>
#include <string_view>

namespace kerbwise::database {

struct SessionDbCommand {
    std::string_view name;
    // The whole command.
    base::CommandResult (*body)(DatabaseSlot& database, const nlohmann::json& args);
    // For session_db_query only: the half that reads the arguments, makes the
    // checks and takes the query's snapshot, in the commands' order;
    // finish_session_query is the other half, which compiles and reads,
    // bounded in time and size, and may run beside later commands.
    std::expected<PreparedQuery, std::string> (*begin)(DatabaseSlot& database,
                                                       const nlohmann::json& args) = nullptr;
};

std::span<const SessionDbCommand> session_db_commands();

// The command of that exact name, or nullptr.
const SessionDbCommand* find_session_db_command(std::string_view name);

// The second half of session_db_query.
base::CommandResult finish_session_query(PreparedQuery query);

} // namespace kerbwise::database
