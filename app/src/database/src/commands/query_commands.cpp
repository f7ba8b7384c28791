#include "command_bodies.hpp"
#include "kerbwise/database/query_text_guard.hpp"
#include "kerbwise/database/read_only_query.hpp"
#include "kerbwise/database/schema_description.hpp"

namespace kerbwise::database {
namespace {
constexpr std::uint32_t default_query_limit = 50;
} // namespace

namespace commands {

std::expected<PreparedQuery, std::string> begin_session_db_query(DatabaseSlot& database,
                                                                 const CommandArgs& read) {
    auto sql = KW_TRY(read.required<std::string>("sql"));
    auto limit = KW_TRY(read.optional<std::uint32_t>("limit")).value_or(default_query_limit);
    Database* open = KW_TRY(database.get());
    auto statement = KW_TRY(guarded_statement_text(sql, limit));
    auto connection = open->open_query_connection();
    if (!connection)
        return std::unexpected("Query execution error: " + connection.error());
    // The snapshot is taken here, in the commands' order: the query reads
    // what the commands issued before it wrote, whatever runs beside it.
    if (auto snapshot = connection->execute_batch("BEGIN; SELECT 1 FROM sqlite_schema LIMIT 1"); !snapshot)
        return std::unexpected("Query execution error: " + snapshot.error().message);
    const DatabaseSettings& settings = open->settings();
    return PreparedQuery{std::move(*connection), std::move(statement), limit,
                         QueryBounds{settings.query_time_limit, settings.query_answer_max_bytes}};
}

} // namespace commands

base::CommandResult finish_session_query(PreparedQuery query) {
    auto result =
        KW_TRY(run_read_only_query(query.connection, query.statement, query.requested_limit, query.bounds));
    return base::answer(result);
}

namespace commands {

// Needs the database open, although the description never reads it.
base::CommandResult session_db_get_schema(DatabaseSlot& database, const CommandArgs&) {
    KW_TRY(database.get());
    return base::answer(build_schema_description());
}

base::CommandResult session_db_query(DatabaseSlot& database, const CommandArgs& args) {
    auto prepared = KW_TRY(begin_session_db_query(database, args));
    return finish_session_query(std::move(prepared));
}

} // namespace commands
} // namespace kerbwise::database
