/*
 * Opens the session database in the "kerbwise" folder under the local data directory. A missing
 * directory or a failed opening is answered as a refusal, the latter with the slot's own error
 * text after the prefix; success is logged and answers null.
 */
#include "base/data_dirs.hpp"
#include "command_bodies.hpp"

namespace kerbwise::database::commands {
namespace {
constexpr std::string_view no_local_data_dir_message = "Could not find local data directory";
constexpr std::string_view init_failure_prefix = "Failed to initialize database: ";
constexpr std::string_view app_folder_name = "kerbwise";
} // namespace

base::CommandResult session_db_init(DatabaseSlot& database, const CommandArgs&) {
    auto data_dir = base::data_dirs::local_data_dir();
    if (!data_dir)
        return base::refuse(std::string(no_local_data_dir_message));
    if (auto opened = database.open_once(*data_dir / app_folder_name); !opened)
        return base::refuse(std::string(init_failure_prefix) + opened.error());
    database_log.info("Session database initialized");
    return base::answer_null();
}

} // namespace kerbwise::database::commands
