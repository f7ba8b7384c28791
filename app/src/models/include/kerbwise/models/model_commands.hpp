/*
 * Declares the coroutines that answer the page with a JSON value or an error text, and
 * provide_model_commands, which registers them on the router with one shared set of services.
 * Listing needs no services.
 */
#pragma once
// The speech-model files' commands: list_whisper_models,
// download_whisper_model and delete_whisper_model.

#include "desktop/async_runtime.hpp"
#include "kerbwise/command_router.hpp"
#include "kerbwise/event_sink.hpp"
#include "kerbwise/monotonic_clock.hpp"

#include <memory>
#include <string_view>

namespace kerbwise::models {

inline constexpr std::string_view invalid_model_name_message = "Invalid model name";
inline constexpr std::string_view download_in_progress_message = "Download already in progress";

// Only declared here: a shared_ptr member can hold an incomplete type.
class DownloadsInProgress;

// events and runtime are used without a null check, so both must be set, and the runtime must
// outlive the registered commands.
struct ModelServices {
    std::shared_ptr<EventSink> events;
    desktop::AsyncRuntime* runtime = nullptr; // its blocking pool does the file and network work
    MonotonicClock clock = default_monotonic_clock();
    std::shared_ptr<DownloadsInProgress> downloads = nullptr; // made by provide_model_commands
};

asio::awaitable<base::CommandResult> list_whisper_models(nlohmann::json args);
asio::awaitable<base::CommandResult> download_whisper_model(std::shared_ptr<const ModelServices> services,
                                                            nlohmann::json args);
asio::awaitable<base::CommandResult> delete_whisper_model(std::shared_ptr<const ModelServices> services,
                                                          nlohmann::json args);

std::expected<void, std::string> provide_model_commands(AppCommandRouter& router, ModelServices services);

} // namespace kerbwise::models
