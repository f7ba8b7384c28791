/*
 * Finds the function behind a command name, runs it and passes its result to a callback. One
 * compile-time table pairs names with bodies, and the type of a body decides how it runs: bodies
 * that need only arguments or daemon options, and return a plain result, answer before
 * invoke_activity_command returns, while the others become coroutines on a shared strand. The list
 * of names and the reported modes come from the same table. Shared keeps the state, the strand and
 * the daemon options together for the handler and its tasks.
 */
#include "activity_store/plugin/activity_command_handler.hpp"

#include "commands/command_bodies.hpp"
#include "plugin_log.hpp"

#include <array>
#include <asio/co_spawn.hpp>
#include <asio/strand.hpp>
#include <exception>
#include <fmt/format.h>
#include <variant>

namespace activity_store::plugin {
namespace {

// What a body needs decides how it runs: the first two answer on the
// calling thread, the others become tasks.
using ArgumentsBody = base::CommandResult (*)(const base::json::CommandArgs& args);
using DaemonProbe = base::CommandResult (*)(const DaemonCommandOptions& daemon);
using StateBody = base::CommandResult (*)(const ActivityStoreState& state);
using StoreBody = base::CommandResult (*)(const StoreAccess& store, const base::json::CommandArgs& args);
using DaemonTask = asio::awaitable<base::CommandResult> (*)(const DaemonCommandOptions& daemon);
using Body = std::variant<ArgumentsBody, DaemonProbe, StateBody, StoreBody, DaemonTask>;

struct ActivityCommand {
    std::string_view name;
    Body body;
};

// The signature of a function alone selects its Body alternative, so changing its parameters or
// return type can also change whether it runs at once or as a task.
constexpr auto own_commands = std::to_array<ActivityCommand>({
    {"activity_get_db_path", &activity_get_db_path},
    {"sim_supports_feature", &sim_supports_feature},
    {"sim_available_features", &sim_available_features},
    {"sim_unavailable_features", &sim_unavailable_features},
    {"sim_get_all", &sim_get_all},
    {"sim_display_name", &sim_display_name},
    {"sim_from_string", &sim_from_string},
    {"daemon_is_running", &daemon_is_running},
    {"daemon_get_status", &daemon_get_status},
    {"daemon_spawn", &daemon_spawn},
    {"daemon_stop", &daemon_stop},
    {"activity_is_initialized", &activity_is_initialized},
    {"activity_is_detector", &activity_is_detector},
    {"activity_try_become_detector", &activity_try_become_detector},
    {"activity_release_detector", &activity_release_detector},
    {"activity_heartbeat", &activity_heartbeat},
    {"activity_get_stats", &activity_get_stats},
    {"activity_get_db_stats", &activity_get_db_stats},
    {"activity_cleanup", &activity_cleanup},
    {"activity_start_session", &activity_start_session},
    {"activity_end_session", &activity_end_session},
    {"activity_get_session", &activity_get_session},
    {"activity_list_sessions", &activity_list_sessions},
    {"activity_list_sessions_with_counts", &activity_list_sessions_with_counts},
    {"activity_delete_session", &activity_delete_session},
    {"activity_add", &activity_add},
    {"activity_add_batch", &activity_add_batch},
    {"activity_upsert", &activity_upsert},
    {"activity_query", &activity_query},
    {"activity_get_session_activities", &activity_get_session_activities},
    {"activity_record_lap", &activity_record_lap},
    {"activity_get_laps", &activity_get_laps},
    {"activity_get_lap_stats", &activity_get_lap_stats},
});

// The plugin's own commands, then the telemetry commands as their table names them.
constexpr auto commands = [] {
    // The size is the sum of both tables, so the two loops fill each slot exactly once.
    std::array<ActivityCommand, own_commands.size() + telemetry::telemetry_commands.size()> all{};
    std::size_t next = 0;
    for (const auto& command : own_commands)
        all[next++] = command;
    for (const auto& command : telemetry::telemetry_commands)
        all[next++] = ActivityCommand{command.name, command.body};
    return all;
}();

// A contiguous array of its own, because activity_command_names returns a span of names. Its
// static storage keeps that span valid for the whole run of the program.
constexpr auto command_names = [] {
    std::array<std::string_view, commands.size()> names{};
    for (std::size_t i = 0; i < commands.size(); ++i)
        names[i] = commands[i].name;
    return names;
}();

// Must agree with invoke_activity_command, which answers these two alternatives itself and spawns
// the rest. A new alternative that answers at once has to be added in both places.
constexpr CommandMode mode_of(const Body& body) {
    return std::holds_alternative<ArgumentsBody>(body) || std::holds_alternative<DaemonProbe>(body)
               ? CommandMode::Sync
               : CommandMode::Async;
}

// The first match wins. The pointer leads into the static table, so it stays valid; it is null for
// an unknown name.
const ActivityCommand* find_command(std::string_view name) {
    for (const auto& command : commands)
        if (command.name == name)
            return &command;
    return nullptr;
}

} // namespace

std::span<const std::string_view> activity_command_names() {
    return command_names;
}

std::optional<CommandMode> activity_command_mode(std::string_view name) {
    const ActivityCommand* command = find_command(name);
    return command ? std::optional(mode_of(command->body)) : std::nullopt;
}

struct ActivityCommandHandler::Shared {
    std::shared_ptr<const ActivityStoreState> state;
    asio::strand<asio::any_io_executor> strand;
    DaemonCommandOptions daemon;
};

namespace {

// The task of one asynchronous command; it keeps what it uses alive for as
// long as it runs.
asio::awaitable<base::CommandResult> run_task(std::shared_ptr<const ActivityStoreState> state,
                                              std::shared_ptr<const DaemonCommandOptions> daemon,
                                              std::string_view name, Body body, nlohmann::json args) {
    // The parameters are taken by value so that they live in the coroutine's frame; references
    // could dangle once the caller has returned.
    if (auto* state_body = std::get_if<StateBody>(&body))
        co_return (*state_body)(*state);
    // The store is fetched when the task runs, not when it is spawned, so a store set in between
    // is seen. If there is none, the body receives the error and answers with it.
    if (auto* store_body = std::get_if<StoreBody>(&body))
        co_return (*store_body)(get_store(*state), base::json::CommandArgs(args, name));
    // Only a DaemonTask can be left here: invoke_activity_command has answered the two immediate
    // alternatives before spawning, and std::get would throw for them.
    co_return co_await std::get<DaemonTask>(body)(*daemon);
}

} // namespace

ActivityCommandHandler::ActivityCommandHandler(std::shared_ptr<const ActivityStoreState> state,
                                               asio::any_io_executor runtime, DaemonCommandOptions daemon)
    : m_shared(
          std::make_shared<Shared>(Shared{std::move(state), asio::make_strand(runtime), std::move(daemon)})) {
}

bool ActivityCommandHandler::invoke_activity_command(std::string_view name, nlohmann::json args,
                                                     Respond respond) const {
    const ActivityCommand* command = find_command(name);
    // False means that the name is unknown and that respond was not and will not be called.
    if (!command)
        return false;
    if (auto* body = std::get_if<ArgumentsBody>(&command->body)) {
        respond((*body)(base::json::CommandArgs(args, command->name)));
        return true;
    }
    if (auto* probe = std::get_if<DaemonProbe>(&command->body)) {
        respond((*probe)(m_shared->daemon));
        return true;
    }
    // Points at the options but shares ownership of the whole Shared object, so the task can use
    // them without a copy even after the handler is gone.
    std::shared_ptr<const DaemonCommandOptions> daemon(m_shared, &m_shared->daemon);
    // The strand keeps store bodies from running at the same time as one another, though other
    // work can run on it while a daemon task is suspended. The task and the callback get the name
    // from the table, because the caller's view may no longer be valid when they run.
    asio::co_spawn(
        m_shared->strand,
        run_task(m_shared->state, std::move(daemon), command->name, command->body, std::move(args)),
        [respond = std::move(respond), name = command->name](std::exception_ptr error,
                                                             base::CommandResult result) {
            if (!error) {
                respond(std::move(result));
                return;
            }
            // An exception from the task is logged and turned into a refusal, so the caller gets
            // an answer in this case too. The result parameter carries nothing useful here.
            auto failed = base::command_failed_message(name, error);
            plugin_log.error("{}", failed);
            respond(base::refuse(std::move(failed)));
        });
    return true;
}

} // namespace activity_store::plugin
