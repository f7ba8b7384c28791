#pragma once
// Transcription on this machine: init_local_transcriber loads the chosen
// speech model into an engine process of its own, off the window thread,
// and keeps that one model; transcribe_audio_local transcribes the recording
// the last stop_recording answered. A model that fails to load, whatever it
// does to its engine, leaves the model loaded before it in place. A new
// recording cancels a transcription still running.

#include "desktop/async_mutex.hpp"
#include "desktop/async_runtime.hpp"
#include "kerbwise/audio/recorder_state.hpp"
#include "kerbwise/command_router.hpp"
#include "kerbwise/models/whisper_model_size.hpp"
#include "kerbwise/transcriber/engine_process.hpp"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace kerbwise::transcriber {

inline constexpr std::string_view no_recording_message =
    "No recording to transcribe: hold push-to-talk and speak first";
inline constexpr std::string_view no_model_message = "No speech model is loaded for local transcription";
inline constexpr std::string_view cancelled_message = "Transcription cancelled: a new recording started";

// At most four threads, and no more than the machine has cores: the
// engine's speed-up flattens beyond four, and the windows keep a core.
unsigned default_engine_threads();

struct TranscriberServices {
    desktop::AsyncRuntime* runtime = nullptr; // its blocking pool waits for the engine
    std::filesystem::path engine_program;
    std::shared_ptr<audio::KeptRecording> recording;
    unsigned threads = default_engine_threads();
};

class LocalTranscriber {
  public:
    explicit LocalTranscriber(TranscriberServices services) : m_services(std::move(services)) {}

    asio::awaitable<base::CommandResult> init(nlohmann::json args);
    asio::awaitable<base::CommandResult> transcribe(nlohmann::json args);

    // Any thread: the transcription under way, if any, stops at the engine's next check.
    void cancel_running();

  private:
    struct Loaded {
        const models::WhisperModel* model;
        std::shared_ptr<EngineProcess> engine;
    };

    std::optional<Loaded> loaded() const;
    // The model in a new engine; the one loaded before stays until this succeeds.
    asio::awaitable<std::expected<void, std::string>> load(const models::WhisperModel& model);

    TranscriberServices m_services;
    desktop::AsyncMutex m_loading; // one load at a time
    mutable std::mutex m_mutex;    // guards m_loaded and m_wanted
    std::optional<Loaded> m_loaded;
    // The model the page asked for last, loaded or not: a transcription
    // without a loaded model tries it again (it may have been downloaded
    // since), so that its error says which model the driver needs.
    const models::WhisperModel* m_wanted = nullptr;
    std::atomic<std::uint64_t> m_last_request{0};
};

std::expected<void, std::string> provide_transcriber_commands(AppCommandRouter& router,
                                                              std::shared_ptr<LocalTranscriber> transcriber);

} // namespace kerbwise::transcriber
