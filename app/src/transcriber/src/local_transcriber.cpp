/*
 * Keeps a speech engine process with its model loaded and answers the commands that choose a model
 * and transcribe the recording. Both commands start an engine through load, which swaps it into
 * m_loaded. m_mutex guards m_loaded and m_wanted for a moment at a time and is not held across a
 * co_await; m_loading is held across a whole load, so that two calls do not load at once. Blocking
 * engine calls go to the runtime's run_blocking and are awaited. A transcription holds its own
 * reference to its engine, so a model change does not end the engine under it.
 */
#include "kerbwise/transcriber/local_transcriber.hpp"

#include "base/expected.hpp"
#include "base/json/command_args.hpp"
#include "base/text.hpp"
#include "kerbwise/models/model_commands.hpp"
#include "kerbwise/models/models_dir.hpp"
#include "kerbwise/transcriber/local_transcription.hpp"
#include "kerbwise/transcriber/log.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

namespace kerbwise::transcriber {

namespace {

constexpr unsigned max_engine_threads = 4;
constexpr std::uint32_t audio_sample_rate = 16000;

// The kinds that blame the file tell the user to download it again; Unsupported and CannotStart
// only give the reason. CannotStart leaves the switch for the last return, so the function has a
// text for it as well.
std::string start_failure_text(const models::WhisperModel& model, const EngineStartFailure& failure) {
    using Kind = EngineStartFailure::Kind;
    switch (failure.kind) {
    case Kind::NotWhisperModel:
        return fmt::format(
            "Speech model \"{}\" ({}) is not a whisper model file: delete it and download it again",
            model.name, model.file);
    case Kind::Damaged:
        return fmt::format("Speech model \"{}\" ({}) is damaged, {}: delete it and download it again",
                           model.name, model.file, failure.reason);
    case Kind::Unsupported:
        return fmt::format("Speech model \"{}\" ({}) cannot be used: {}", model.name, model.file,
                           failure.reason);
    case Kind::EngineDied:
        return fmt::format(
            "Speech model \"{}\" ({}) is damaged: the speech engine stopped while loading it ({}); "
            "delete it and download it again",
            model.name, model.file, failure.reason);
    case Kind::CannotStart:
        break;
    }
    return fmt::format("The speech engine for model \"{}\" cannot be started: {}", model.name,
                       failure.reason);
}

std::string trimmed(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    // Only these four characters count as blank. The test for empty comes first because front()
    // and back() need at least one character; a text of nothing but blanks ends up empty.
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    // A segment may end inside a character; the page gets valid text.
    std::string out;
    base::text::append_utf8_lossy(out, text);
    return out;
}

} // namespace

unsigned default_engine_threads() {
    // hardware_concurrency() may answer 0 when the count is unknown, and the lower bound turns
    // that into 1. Two hardware threads give 2, sixteen give 4.
    return std::clamp(std::thread::hardware_concurrency(), 1u, max_engine_threads);
}

// Hands out a copy made under the lock. Its shared pointer keeps the engine in being even if
// another load replaces m_loaded right afterwards.
std::optional<LocalTranscriber::Loaded> LocalTranscriber::loaded() const {
    std::lock_guard lock(m_mutex);
    return m_loaded;
}

// Both callers hold m_loading. On a failure m_loaded is left as it was, so an engine loaded
// earlier stays in use.
asio::awaitable<std::expected<void, std::string>> LocalTranscriber::load(const models::WhisperModel& model) {
    auto dir = models::models_dir();
    if (!dir)
        co_return std::unexpected(dir.error());
    auto path = *dir / model.file;
    if (!models::metadata_readable(path))
        co_return std::unexpected(fmt::format(
            "Speech model \"{}\" is not downloaded: download it in the voice settings", model.name));

    transcriber_log.info("Loading speech model {}", model.file);
    // The lambda owns copies of the program and the path, as it runs apart from this coroutine.
    auto starting = m_services.runtime->run_blocking(
        [program = m_services.engine_program, path] { return EngineProcess::start(program, path); });
    auto started = co_await std::move(starting);
    if (!started) {
        auto text = start_failure_text(model, started.error());
        transcriber_log.warn("{}", text);
        co_return std::unexpected(text);
    }
    std::shared_ptr<EngineProcess> engine = std::move(*started);
    // Declared outside the locked block, so that dropping the last reference to the old engine
    // happens after m_mutex is released and not while others wait for it.
    std::optional<Loaded> previous;
    {
        std::lock_guard lock(m_mutex);
        // The address of the model is kept, not a copy, so the model must outlive m_loaded. init
        // compares the same address to tell whether the model asked for is the loaded one.
        previous = std::exchange(m_loaded, Loaded{&model, std::move(engine)});
    }
    transcriber_log.info("Speech model {} loaded", model.file);
    // The previous engine ends here, or with the transcription that still holds it.
    co_return std::expected<void, std::string>{};
}

asio::awaitable<base::CommandResult> LocalTranscriber::init(nlohmann::json args) {
    auto name = base::json::read_command_arg<std::string>(args, "init_local_transcriber", "modelName");
    if (!name)
        co_return base::refuse(name.error());
    auto size = models::whisper_model_from_name(*name);
    if (!size)
        co_return base::refuse(std::string(models::invalid_model_name_message));
    const models::WhisperModel& model = models::whisper_model(*size);
    // A loaded model counts only while its process lives, so asking for the same model again after
    // its engine ended starts a new one.
    auto is_current = [&] {
        auto current = loaded();
        return current && current->model == &model && current->engine->alive();
    };
    {
        // Noted before the load and kept when the load fails, so that transcribe can try this
        // model later, for example once it has been downloaded.
        std::lock_guard lock(m_mutex);
        m_wanted = &model;
    }
    if (is_current())
        co_return base::answer_null();
    auto guard = co_await m_loading.lock();
    if (is_current()) // loaded by the call this one waited for
        co_return base::answer_null();
    auto done = co_await load(model);
    if (!done)
        co_return base::refuse(done.error());
    co_return base::answer_null();
}

asio::awaitable<base::CommandResult> LocalTranscriber::transcribe(nlohmann::json args) {
    auto language =
        base::json::read_optional_command_arg<std::string>(args, "transcribe_audio_local", "language");
    if (!language)
        co_return base::refuse(language.error());
    std::shared_ptr<const std::vector<float>> samples;
    {
        // Only the pointer is copied under the lock. The samples stay valid for this call even if
        // the recording's pointer is replaced meanwhile.
        std::lock_guard lock(m_services.recording->mutex);
        samples = m_services.recording->samples;
    }
    if (!samples)
        co_return base::refuse(std::string(no_recording_message));
    auto current = loaded();
    if (!current || !current->engine->alive()) {
        // No model yet (the one asked for was not there), or the engine of
        // this model ended with an earlier transcription: the model is
        // loaded again rather than left unusable.
        auto guard = co_await m_loading.lock();
        // Looked up again after the wait, since the load that held m_loading may have brought a
        // live engine; then nothing is loaded here.
        current = loaded();
        const models::WhisperModel* wanted = nullptr;
        {
            std::lock_guard lock(m_mutex);
            // The model loaded last goes before the one wanted last: with A loaded and a later
            // call for B failed, a dead engine is started again with A. m_wanted decides only if
            // no model was ever loaded.
            wanted = current ? current->model : m_wanted;
        }
        if (!wanted)
            co_return base::refuse(std::string(no_model_message));
        if (!current || !current->engine->alive()) {
            if (auto reloaded = co_await load(*wanted); !reloaded)
                co_return base::refuse(reloaded.error());
            // m_loading is still held, so this is the engine that load has just put in place.
            current = loaded();
        }
    }

    // The counter gives each transcription an id of its own, and cancel_running reads it to name
    // the newest one.
    const std::uint64_t id = ++m_last_request;
    TranscribeRequest request{language->value_or(""), m_services.threads, *samples};
    auto running =
        m_services.runtime->run_blocking([engine = current->engine, id, request = std::move(request)] {
            return engine->transcribe(id, request);
        });
    auto result = co_await std::move(running);
    if (result) {
        // The duration follows from the sample count: 48000 samples at 16000 a second are 3
        // seconds. The language stays unset if the engine names none.
        LocalTranscription answer{trimmed(result->text), std::nullopt,
                                  static_cast<float>(samples->size()) /
                                      static_cast<float>(audio_sample_rate)};
        if (!result->language.empty())
            answer.language = result->language;
        co_return base::answer(answer);
    }
    using Kind = TranscribeFailure::Kind;
    const auto& failure = result.error();
    // The texts below name the model from `current`, the engine that did the work, because
    // m_loaded may have changed during the wait.
    if (failure.kind == Kind::Cancelled)
        co_return base::refuse(std::string(cancelled_message));
    if (failure.kind == Kind::EngineDied)
        co_return base::refuse(
            fmt::format("The speech engine stopped while transcribing with model \"{}\" ({})",
                        current->model->name, failure.reason));
    co_return base::refuse(fmt::format("Local transcription with model \"{}\" failed: {}",
                                       current->model->name, failure.reason));
}

// Does nothing before the first model is loaded. It names only the newest request, not those
// started earlier.
void LocalTranscriber::cancel_running() {
    auto current = loaded();
    if (current)
        current->engine->cancel(m_last_request.load());
}

std::expected<void, std::string> provide_transcriber_commands(AppCommandRouter& router,
                                                              std::shared_ptr<LocalTranscriber> transcriber) {
    KW_TRY(router.provide("init_local_transcriber", AsyncCommand([transcriber](nlohmann::json args) {
                              return transcriber->init(std::move(args));
                          })));
    KW_TRY(router.provide("transcribe_audio_local", AsyncCommand([transcriber](nlohmann::json args) {
                              return transcriber->transcribe(std::move(args));
                          })));
    return {};
}

} // namespace kerbwise::transcriber
