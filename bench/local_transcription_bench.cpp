// Transcription on this machine with a speech model written here (the
// test's 64-wide, one-layer model): a 10 s recording through
// transcribe_audio_local (the command, its engine process and the samples'
// way there and back) against the engine's own whisper_full on the same
// samples with the same settings in this process, the baseline, with the
// ratio of the two printed; and, as the driver feels it, a 5 s phrase from
// the release of the key (stop_recording) to its text.

#include "desktop/async_runtime.hpp"
#include "kerbwise/audio/fake_audio_input.hpp"
#include "kerbwise/audio/recorder_commands.hpp"
#include "kerbwise/audio/wav_file.hpp"
#include "kerbwise/transcriber/local_transcriber.hpp"
#include "support/command_answer.hpp"
#include "support/test_model.hpp"
#include "test_support/scoped_env.hpp"
#include "test_support/temp_folder.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <whisper.h>

namespace {

using namespace kerbwise;
using transcriber::testing::test_phrase;

// The level events of the recording go nowhere here.
class NoEvents final : public EventSink {
  public:
    void emit(std::string_view, std::string) override {}
};

struct Bench {
    test_support::TempFolder data;
    test_support::ScopedEnv data_home{"XDG_DATA_HOME", data.path().string()};
    std::filesystem::path model = data.path() / "kerbwise" / "models" / "ggml-tiny.bin";
    desktop::AsyncRuntime runtime;
    audio::RecorderState recorder;
    std::shared_ptr<audio::FakeAudioInput> input = std::make_shared<audio::FakeAudioInput>();
    AppCommandRouter router;

    Bench() {
        input->set_devices({{audio::AudioDevice{"desk", "Desk microphone"}}});
        transcriber::testing::write_model_file(model, transcriber::testing::make_test_model().bytes);
        auto local = std::make_shared<transcriber::LocalTranscriber>(
            transcriber::TranscriberServices{&runtime, ENGINE_PROGRAM, recorder.kept});
        audio::RecorderServices services{input, std::make_shared<NoEvents>(), &runtime};
        services.recording_starts = [local] { local->cancel_running(); };
        if (!audio::provide_audio_commands(router, std::move(services), recorder) ||
            !transcriber::provide_transcriber_commands(router, local))
            std::fprintf(stderr, "the commands were not provided\n");
    }

    std::expected<std::string, std::string> invoke(const char* name,
                                                   nlohmann::json args = nlohmann::json::object()) {
        desktop::testing::AnswerSlot slot;
        desktop::CommandCall call{name, std::move(args), "main", slot.responder()};
        router.invoke(runtime, call);
        return slot.wait(std::chrono::seconds(120));
    }
};

Bench& bench() {
    static Bench instance;
    return instance;
}

// What the recorder keeps of a recording: its 16-bit values read back.
std::vector<float> as_kept(const std::vector<float>& samples) {
    std::vector<float> kept;
    for (float sample : samples)
        kept.push_back(audio::pcm16_sample_value(audio::to_pcm16(sample)));
    return kept;
}

using Clock = std::chrono::steady_clock;
constexpr double ten_seconds = 10.0;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Each iteration transcribes the same 10 s twice: with the engine's own
// whisper_full in this process (the baseline, the engine process's
// settings), then through transcribe_audio_local. The machine's speed
// drifts within a run, so the ratio is the median of each pair's own ratio.
void BM_TranscribeAudioLocalAgainstWhisperFull(benchmark::State& state) {
    auto& b = bench();
    const auto samples = as_kept(test_phrase(ten_seconds));
    whisper_log_set([](enum ggml_log_level, const char*, void*) {}, nullptr);
    whisper_context_params context_params = whisper_context_default_params();
    context_params.use_gpu = false;
    whisper_context* context = whisper_init_from_file_with_params(b.model.c_str(), context_params);
    if (!context) {
        state.SkipWithError("the model did not load");
        return;
    }
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.n_threads = static_cast<int>(transcriber::default_engine_threads());
    params.language = "en";
    params.print_progress = params.print_realtime = params.print_timestamps = params.print_special = false;
    params.temperature_inc = 0.0f;

    if (auto prepared = b.invoke("init_local_transcriber", {{"modelName", "tiny"}}); !prepared) {
        state.SkipWithError(prepared.error().c_str());
        whisper_free(context);
        return;
    }
    {
        std::lock_guard lock(b.recorder.kept->mutex);
        b.recorder.kept->samples = std::make_shared<const std::vector<float>>(samples);
    }
    std::vector<double> engine_seconds, command_seconds, ratios;
    for (auto _ : state) {
        auto start = Clock::now();
        if (whisper_full(context, params, samples.data(), static_cast<int>(samples.size())) != 0) {
            state.SkipWithError("whisper_full failed");
            break;
        }
        engine_seconds.push_back(seconds_since(start));
        start = Clock::now();
        auto heard = b.invoke("transcribe_audio_local", {{"language", "en"}});
        command_seconds.push_back(seconds_since(start));
        if (!heard) {
            state.SkipWithError(heard.error().c_str());
            break;
        }
        ratios.push_back(command_seconds.back() / engine_seconds.back());
    }
    whisper_free(context);
    state.counters["rtf_whisper_full"] = median(engine_seconds) / ten_seconds;
    state.counters["rtf_command"] = median(command_seconds) / ten_seconds;
    state.counters["ratio"] = median(ratios);
}

// Key-up to text: a 5 s phrase captured (faster than real time, from the
// scripted input), then stop_recording and transcribe_audio_local as the
// page calls them on release; only those two are timed.
void BM_KeyUpToTextFiveSeconds(benchmark::State& state) {
    auto& b = bench();
    if (auto prepared = b.invoke("init_local_transcriber", {{"modelName", "tiny"}}); !prepared) {
        state.SkipWithError(prepared.error().c_str());
        return;
    }
    const auto phrase = test_phrase(5.0);
    constexpr std::size_t buffer = 160; // 10 ms
    for (auto _ : state) {
        state.PauseTiming();
        auto started = b.invoke("start_recording");
        if (!started || !b.input->wait_for_playing()) {
            state.SkipWithError("the recording did not start");
            return;
        }
        for (std::size_t at = 0; at < phrase.size(); at += buffer)
            b.input->deliver(
                std::span<const float>(phrase).subspan(at, std::min(buffer, phrase.size() - at)));
        state.ResumeTiming();
        auto stopped = b.invoke("stop_recording");
        auto heard = b.invoke("transcribe_audio_local", {{"language", "en"}});
        if (!stopped || !heard) {
            state.SkipWithError(!stopped ? stopped.error().c_str() : heard.error().c_str());
            return;
        }
    }
}

} // namespace

BENCHMARK(BM_TranscribeAudioLocalAgainstWhisperFull)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(21);
BENCHMARK(BM_KeyUpToTextFiveSeconds)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK_MAIN();
