#include "kerbwise/session_db_commands.hpp"

#include "base/expected.hpp"
#include "desktop/async_runtime.hpp"
#include "kerbwise/database/session_db_command_table.hpp"

namespace kerbwise {

namespace {

// The query takes its place in the queue only for its checks and its
// snapshot; its reading, bounded in time, runs on the blocking pool while the
// commands after it go on.
asio::awaitable<base::CommandResult> split_query(decltype(database::SessionDbCommand::begin) begin,
                                                 std::shared_ptr<database::DatabaseSlot> slot,
                                                 nlohmann::json args) {
    auto prepared = begin(*slot, args);
    if (!prepared)
        co_return base::refuse(std::move(prepared).error());
    auto reading = desktop::run_blocking(
        [query = std::make_shared<database::PreparedQuery>(std::move(*prepared))]() mutable {
            return database::finish_session_query(std::move(*query));
        });
    co_return co_await std::move(reading);
}

} // namespace

std::expected<void, std::string> provide_session_db_commands(AppCommandRouter& router,
                                                             std::shared_ptr<database::DatabaseSlot> slot) {
    for (const auto& command : database::session_db_commands()) {
        if (command.begin) {
            KW_TRY(
                router.provide(command.name, AsyncCommand([begin = command.begin, slot](nlohmann::json args) {
                                   return split_query(begin, slot, std::move(args));
                               })));
            continue;
        }
        auto body = command.body;
        KW_TRY(router.provide(
            command.name,
            AsyncCommand([slot, body](nlohmann::json args) -> asio::awaitable<base::CommandResult> {
                co_return body(*slot, args);
            })));
    }
    return {};
}

} // namespace kerbwise
