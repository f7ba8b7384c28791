#pragma once
// The router of the application's own commands (those the pages call without
// a plugin prefix). It knows every command by its exact name and mode;
// modules provide the bodies. A synchronous body runs on the window thread
// inside the call; an asynchronous one runs as a task on the runtime and
// answers when it ends; a queued one runs as a task too, but on the router's
// one queue: each starts only after the one issued before it has answered or
// is waiting for something else (the session database's commands, which
// the page issues without awaiting and whose order it relies on, and which
// must never hold the window thread). A known command whose module is not
// part of the build answers so, clearly.
//
// The session database's names are not listed here again: the router takes
// them from that database's table, whose bodies are plain synchronous
// functions it queues. The activity-store plugin keeps a table of its own,
// because its threading differs: the desktop calls it under its plugin
// prefix, and it runs its tasks on a strand of its own.

#include "desktop/async_runtime.hpp"
#include "desktop/command_call.hpp"

#include <asio/awaitable.hpp>
#include <asio/strand.hpp>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kerbwise {

enum class CommandMode { Sync, Async, Queued };

struct AppCommand {
    std::string_view name;
    CommandMode mode;
    std::string_view module; // what provides the body, as a reader would name it
};

// Every application command: the router's own table, then the session
// database's commands as that database's table names them.
std::span<const AppCommand> app_commands();

// A synchronous body reads its arguments from the call's JSON object.
using SyncCommand = std::function<base::CommandResult(const nlohmann::json& args)>;
// An asynchronous or queued body gets its own copy of the arguments; the
// state it needs is its module's, held by the body itself.
using AsyncCommand = std::function<asio::awaitable<base::CommandResult>(nlohmann::json args)>;

class AppCommandRouter {
  public:
    // Fails for a name the table does not know, a body of another mode, or a second body.
    std::expected<void, std::string> provide(std::string_view name, SyncCommand body);
    std::expected<void, std::string> provide(std::string_view name, AsyncCommand body);

    // invoke_app_command: false when the name is not an application command.
    bool invoke(desktop::AsyncRuntime& runtime, desktop::CommandCall& call) const;

  private:
    const AppCommand* find(std::string_view name) const;

    std::map<std::string, SyncCommand, std::less<>> m_sync;
    std::map<std::string, AsyncCommand, std::less<>> m_async;
    // Made on the first queued call, on the runtime of that call.
    mutable std::optional<asio::strand<asio::any_io_executor>> m_queue;
};

std::string not_built_message(const AppCommand& command);

} // namespace kerbwise
