/*
 * Joins the shell's fixed command table with the names of the session database into one list, and
 * sends each incoming call to the body a module registered for its name. Modules call provide
 * first, which checks the name and mode against that list; invoke then looks the name up again and
 * runs the body inline, as a free task, or as a task on the shared strand. A known name without a
 * body is answered with a refusal, so the page still gets a reply.
 */
#include "kerbwise/command_router.hpp"

#include "kerbwise/database/session_db_command_table.hpp"

#include <array>
#include <fmt/format.h>
#include <vector>

namespace kerbwise {

namespace {

// These labels are shown to people: not_built_message puts them into the sentence the page
// receives, so they must read well before the word "module".
constexpr std::string_view token = "session token";
constexpr std::string_view http = "HTTP request";
constexpr std::string_view sims = "simulator detection";
constexpr std::string_view database = "session database";
constexpr std::string_view assistant = "assistant services";
constexpr std::string_view voice = "voice capture";
constexpr std::string_view racing = "racing statistics";
constexpr std::string_view secrets = "secret store";
constexpr std::string_view local_transcription = "local transcription";

constexpr auto S = CommandMode::Sync;
constexpr auto A = CommandMode::Async;
constexpr auto Q = CommandMode::Queued;

// The session database's commands are not listed here: their names come from
// its own table (see all_commands).
constexpr auto own_table = std::to_array<AppCommand>({
    {"set_auth_token", A, token},
    {"get_auth_token", A, token},
    {"clear_auth_token", A, token},
    {"take_pending_deep_link", A, token},
    {"http_request", A, http},
    {"detect_running_sims", S, sims},
    {"is_sim_running", S, sims},
    {"is_any_sim_running", S, sims},
    {"list_known_sims", S, sims},
    {"list_audio_devices", S, voice},
    {"chat_with_llm", A, assistant},
    {"get_llm_config", A, assistant},
    {"set_llm_config", A, assistant},
    {"check_ollama", A, assistant},
    {"list_ollama_installed_models", A, assistant},
    {"pull_ollama", A, assistant},
    {"cloud_tool_call", A, assistant},
    {"text_to_speech", A, assistant},
    {"transcribe_audio", A, assistant},
    {"set_input_device", A, voice},
    {"is_recording", A, voice},
    {"start_recording", A, voice},
    {"stop_recording", A, voice},
    {"list_whisper_models", A, voice},
    {"download_whisper_model", A, voice},
    {"delete_whisper_model", A, voice},
    {"init_local_transcriber", A, local_transcription},
    {"transcribe_audio_local", A, local_transcription},
    {"iracing_get_career_stats", A, racing},
    {"iracing_get_member_bests", A, racing},
    {"iracing_get_recent_races", A, racing},
    {"iracing_get_profile", A, racing},
    {"iracing_search_drivers", A, racing},
    // Not of the original command set: the session token is kept in the
    // desktop's keyring instead of the page's local storage.
    {"secret_store_set", A, secrets},
    {"secret_store_get", A, secrets},
    {"secret_store_delete", A, secrets},
});

// The router's own commands, then the session database's, queued.
const std::vector<AppCommand>& all_commands() {
    // Built once, on first use, and not changed afterwards. The pointers from find and the span
    // from app_commands point into this vector, so adding to it later could leave them dangling.
    static const std::vector<AppCommand> commands = [] {
        std::vector<AppCommand> all(own_table.begin(), own_table.end());
        for (const auto& command : database::session_db_commands())
            all.push_back(AppCommand{command.name, Q, database});
        return all;
    }();
    return commands;
}

} // namespace

std::span<const AppCommand> app_commands() {
    return all_commands();
}

// For chat_with_llm this gives "Command chat_with_llm is not available yet: the assistant services
// module is not part of this build".
std::string not_built_message(const AppCommand& command) {
    return fmt::format("Command {} is not available yet: the {} module is not part of this build",
                       command.name, command.module);
}

// A linear scan comparing whole names, case included. The result stays valid for the rest of the
// program because the list is static; null means the name is unknown.
const AppCommand* AppCommandRouter::find(std::string_view name) const {
    for (const auto& command : all_commands())
        if (command.name == name)
            return &command;
    return nullptr;
}

namespace {
// Shared by both provide overloads. The checks run in a fixed order, unknown name, wrong mode,
// second body, and a refused body leaves the map as it was.
template <class Body>
std::expected<void, std::string> add_body(const AppCommand* command, std::string_view name, CommandMode mode,
                                          std::map<std::string, Body, std::less<>>& bodies, Body body) {
    if (!command)
        return std::unexpected(fmt::format("{} is not an application command", name));
    // Asynchronous and queued bodies are both tasks.
    bool fits =
        mode == CommandMode::Sync ? command->mode == CommandMode::Sync : command->mode != CommandMode::Sync;
    if (!fits)
        return std::unexpected(fmt::format(
            "{} is {} command", name, command->mode == CommandMode::Sync ? "a synchronous" : "a task's"));
    // emplace does not overwrite: when the name is taken, the first body stays in place and the
    // second is refused.
    if (!bodies.emplace(std::string(name), std::move(body)).second)
        return std::unexpected(fmt::format("{} has a body already", name));
    return {};
}
} // namespace

std::expected<void, std::string> AppCommandRouter::provide(std::string_view name, SyncCommand body) {
    return add_body(find(name), name, CommandMode::Sync, m_sync, std::move(body));
}

std::expected<void, std::string> AppCommandRouter::provide(std::string_view name, AsyncCommand body) {
    // Async stands here for both kinds of task, so a queued name such as session_db_query is
    // accepted too and its body lands in m_async.
    return add_body(find(name), name, CommandMode::Async, m_async, std::move(body));
}

// True means the call is dealt with: it has been answered, perhaps with a refusal, or a task now
// holds its responder. False leaves the call unanswered for the caller to handle.
bool AppCommandRouter::invoke(desktop::AsyncRuntime& runtime, desktop::CommandCall& call) const {
    const AppCommand* command = find(call.name);
    if (!command)
        return false;
    if (command->mode == CommandMode::Sync) {
        // The arguments are passed by reference here, since the body ends before invoke returns.
        auto body = m_sync.find(command->name);
        if (body == m_sync.end())
            call.respond(base::refuse(not_built_message(*command)));
        else
            call.respond(desktop::run_guarded(command->name, [&] { return body->second(call.args); }));
        return true;
    }
    // Holds the bodies of asynchronous and queued commands alike; the mode matters only further
    // down, when the task is started.
    auto body = m_async.find(command->name);
    if (body == m_async.end()) {
        call.respond(base::refuse(not_built_message(*command)));
        return true;
    }
    // The task owns everything it uses; nobody waits for it or cancels it.
    auto task = [run = body->second, args = std::move(call.args), responder = call.responder,
                 name = command->name]() mutable -> asio::awaitable<void> {
        base::CommandResult result;
        // A body that throws (memory exhausted included) answers its failure.
        try {
            // Moving the arguments out of the capture is why the lambda is mutable. The task runs
            // once, so nothing needs them afterwards.
            result = co_await run(std::move(args));
        } catch (...) {
            result = base::refuse(base::command_failed_message(name, std::current_exception()));
        }
        responder.respond(std::move(result));
    };
    if (command->mode == CommandMode::Async) {
        runtime.spawn(std::move(task));
        return true;
    }
    // The strand is kept for later calls because a new one for each call would give no order
    // between them. It is mutable since invoke is const.
    if (!m_queue)
        m_queue.emplace(asio::make_strand(runtime.executor()));
    // A strand keeps handlers from overlapping, not whole coroutines: a body that suspends at a
    // co_await frees the strand for the next command, and resumes on it later.
    runtime.spawn_on(*m_queue, std::move(task));
    return true;
}

} // namespace kerbwise
