#include "command_bodies.hpp"
#include "kerbwise/database/guarded_query.hpp"
#include "kerbwise/database/query_guard.hpp"
#include "kerbwise/database/schema_description.hpp"

namespace kerbwise::database::commands {
namespace {
constexpr std::uint32_t default_query_limit = 50;
} // namespace

// Needs the database open, although the description never reads it.
base::CommandResult get_schema(DatabaseSlot& database, const CommandArgs&) {
    KW_TRY(database.get());
    return base::answer(build_schema_description());
}

base::CommandResult query(DatabaseSlot& database, const CommandArgs& args) {
    auto sql = KW_TRY(args.required<std::string>("sql"));
    auto limit = KW_TRY(args.optional<std::uint32_t>("limit")).value_or(default_query_limit);
    Database* open = KW_TRY(database.get());
    auto statement = KW_TRY(guarded_statement_text(sql, limit));
    auto lock = KW_TRY(open->lock());
    auto result =
        KW_TRY(run_read_only_query(lock.connection(), statement, limit, lock.settings().query_time_limit));
    return base::answer(result);
}

} // namespace kerbwise::database::commands
