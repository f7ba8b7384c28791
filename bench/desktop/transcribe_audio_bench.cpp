// A minute of 16 kHz speech (a 1.92 MB WAV) from stop_recording through
// transcribe_audio end to end: the WAV answered to the page as bytes, handed
// back to the command as a Uint8Array, its multipart upload, and the answer
// back in the page; next to the same upload straight from libcurl (the
// baseline, with the ratio printed), the command without the page, and the
// same upload with the bytes as JSON numbers (what the bridge carried
// before), all against the same loopback server in the same run.

#include "bench_display.hpp"
#include "bench_page.hpp"
#include "desktop/app.hpp"
#include "kerbwise/audio/fake_audio_input.hpp"
#include "kerbwise/audio/recorder_commands.hpp"
#include "kerbwise/llm/llm_commands.hpp"
#include "kerbwise/session_token_commands.hpp"
#include "test_support/scoped_env.hpp"
#include "test_support/temp_folder.hpp"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <curl/curl.h>
#include <filesystem>
#include <gtk/gtk.h>
#include <httplib.h>
#include <thread>
#include <webkit2/webkit2.h>

namespace {

// Five benchmarks work on a body of the same size and share the globals below. main starts the
// loopback server, registers the commands in one router and, once the page exists, puts a minute
// of samples into the recorder; only then can the benchmarks run. The plain libcurl upload runs
// first and leaves its mean time behind, which the two page benchmarks that transcribe divide
// their own by.
constexpr std::size_t recorded_samples = 960'000; // sixty seconds
// A 44-byte header and two bytes a sample: 44 + 2 * 960000 = 1920044. The page scripts below carry
// that result as a literal, so a change to the sample count has to be made there too.
constexpr std::size_t wav_size = 44 + 2 * recorded_samples;
constexpr const char* transcription = R"({"text":"box this lap","language":"en","duration":59.4})";

// Both pointers stay null until the page is ready; run needs the view and invoke needs the app, so
// neither may be called earlier.
WebKitWebView* view = nullptr;
desktop::App* running_app = nullptr;
std::shared_ptr<kerbwise::AppCommandRouter> router;
std::string server_url;
kerbwise::audio::RecorderState recorder;
// Seconds per upload, written by BM_PlainCurlUpload. It stays 0 when a benchmark filter leaves
// that one out, and the ratio is then not reported.
double plain_upload_seconds = 0;

// Only the size is that of a WAV: the bytes are a repeating pattern without a header (0, 7, 14,
// and at index 37, 259 & 255 = 3), which is enough for a server that checks the length alone.
std::string wav_bytes() {
    std::string wav(wav_size, '\0');
    for (std::size_t i = 0; i < wav.size(); ++i)
        wav[i] = static_cast<char>(i * 7 & 255);
    return wav;
}

double run(const char* body) {
    return kerbwise::bench::run_page_script(view, body);
}

void BM_PlainCurlUpload(benchmark::State& state) {
    const std::string wav = wav_bytes();
    const std::string url = server_url + "/api/ai/transcribe";
    // One handle serves all iterations, so libcurl can keep its connection to the server open
    // between uploads.
    CURL* curl = curl_easy_init();
    std::string reply;
    double total = 0;
    for (auto _ : state) {
        auto started = std::chrono::steady_clock::now();
        reply.clear();
        // The form is built anew inside the timed part, so the baseline includes copying the WAV
        // into it, as curl_mime_data does.
        curl_mime* form = curl_mime_init(curl);
        curl_mimepart* provider = curl_mime_addpart(form);
        curl_mime_name(provider, "provider");
        curl_mime_data(provider, "whisper", CURL_ZERO_TERMINATED);
        curl_mimepart* file = curl_mime_addpart(form);
        curl_mime_name(file, "file");
        curl_mime_filename(file, "audio.wav");
        curl_mime_type(file, "audio/wav");
        curl_mime_data(file, wav.data(), wav.size());
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_MIMEPOST, form);
        // The plus turns the lambda into a function pointer, which a variadic call like this one
        // needs. The callback has to return the full byte count, or libcurl aborts the transfer;
        // it appends, hence the clear before each upload.
        curl_easy_setopt(
            curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
                static_cast<std::string*>(out)->append(data, size * count);
                return size * count;
            });
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
        // A refused upload is still CURLE_OK, as libcurl does not fail on an HTTP status by
        // default; comparing the reply catches it.
        if (curl_easy_perform(curl) != CURLE_OK || reply != transcription)
            state.SkipWithError("the plain upload failed");
        // The handle refers to the form during the transfer, so it is freed only afterwards.
        curl_mime_free(form);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    curl_easy_cleanup(curl);
    plain_upload_seconds = total / static_cast<double>(state.iterations());
}

// Mean time over the baseline's mean: 2.4 s in 20 iterations is 0.12 s each, and against a
// baseline of 0.06 s the counter reads 2.
void against_plain_upload(benchmark::State& state, double total_seconds) {
    if (plain_upload_seconds > 0)
        state.counters["vs_plain_curl_upload"] =
            total_seconds / static_cast<double>(state.iterations()) / plain_upload_seconds;
}

// A command straight through the router, as the bridge hands it over, waited for.
base::CommandResult invoke(const char* name, const nlohmann::json& args) {
    // Shared with the responder, so the slot lives as long as either side holds it. It stays empty
    // until the answer comes, which is what the loop below waits on while it keeps the GLib main
    // context turning.
    auto answer = std::make_shared<std::optional<base::CommandResult>>();
    desktop::CommandCall call{name, args, "main", desktop::Responder([answer](base::CommandResult result) {
                                  *answer = std::move(result);
                              })};
    router->invoke(running_app->runtime(), call);
    while (!answer->has_value())
        g_main_context_iteration(nullptr, TRUE);
    return std::move(**answer);
}

// The bytes as the bridge hands a Uint8Array over: one binary value.
void BM_TranscribeCommandWithoutThePage(benchmark::State& state) {
    std::string wav = wav_bytes();
    // Built once outside the loop, so that filling the binary value is not timed.
    const nlohmann::json args{
        {"audioData", nlohmann::json::binary(std::vector<std::uint8_t>(wav.begin(), wav.end()))}};
    for (auto _ : state)
        if (auto answer = invoke("transcribe_audio", args); !answer)
            state.SkipWithError(answer.error().c_str());
}

// The goal: the recording's WAV from stop_recording, then its transcription.
void BM_StopRecordingAndTranscribeThroughTheBridge(benchmark::State& state) {
    // The page's own clock takes the time, so getting the script into the page is not counted. The
    // samples are put in only once, by main, so each iteration relies on stop_recording giving the
    // whole minute again; the length check throws if it does not.
    double total = 0;
    for (auto _ : state) {
        double seconds =
            run("const t = performance.now(); "
                "const wav = await window.__KERBWISE__.invoke('stop_recording'); "
                "if (!(wav instanceof Uint8Array) || wav.length !== 1920044) throw new Error('no WAV'); "
                "const answer = await window.__KERBWISE__.invoke('transcribe_audio', {audioData: wav}); "
                "if (answer.text !== 'box this lap') throw new Error('no transcription'); "
                "return (performance.now() - t) / 1000;");
        state.SetIterationTime(seconds);
        total += seconds;
    }
    against_plain_upload(state, total);
}

// Its first half alone: the WAV answered as bytes.
void BM_StopRecordingThroughTheBridge(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(
            run("const t = performance.now(); "
                "const wav = await window.__KERBWISE__.invoke('stop_recording'); "
                "if (!(wav instanceof Uint8Array) || wav.length !== 1920044) throw new Error('no WAV'); "
                "return (performance.now() - t) / 1000;"));
}

// What crossed the bridge before: every byte a JSON number.
void BM_TranscribeAudioAsJsonNumbers(benchmark::State& state) {
    // The same pattern as wav_bytes, kept on window so that the later scripts find it and its
    // construction stays out of the timing.
    run("window.__wav = Array.from({length: 1920044}, (_, i) => (i * 7) & 255); return 0;");
    double total = 0;
    for (auto _ : state) {
        double seconds = run(
            "const t = performance.now(); "
            "const answer = await window.__KERBWISE__.invoke('transcribe_audio', {audioData: window.__wav}); "
            "if (answer.text !== 'box this lap') throw new Error('no transcription'); "
            "return (performance.now() - t) / 1000;");
        state.SetIterationTime(seconds);
        total += seconds;
    }
    against_plain_upload(state, total);
}

// Registration order is running order, so the baseline has to stay first. Real time is used
// because much of an upload is spent waiting, which this thread's CPU time would not show.
BENCHMARK(BM_PlainCurlUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_TranscribeCommandWithoutThePage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
// Manual time makes the library use what SetIterationTime was given, here the seconds measured in
// the page.
BENCHMARK(BM_StopRecordingAndTranscribeThroughTheBridge)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(BM_StopRecordingThroughTheBridge)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_TranscribeAudioAsJsonNumbers)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    kerbwise::bench::BenchDisplay display;
    benchmark::Initialize(&argc, argv);
    test_support::TempFolder home("kerbwise-transcribe-bench");
    // Set before the app starts, as GLib reads the variable once and keeps the result; the run's
    // data then goes to the temporary folder.
    test_support::ScopedEnv data_home("XDG_DATA_HOME", home.path().string());

    // The maker's server: reads the whole form, answers a transcription.
    httplib::Server server;
    server.Post("/api/ai/transcribe", [](const httplib::Request& request, httplib::Response& response) {
        // A short or missing file gets a 400, so a truncated upload cannot pass as a fast one.
        bool whole = request.has_file("file") && request.get_file_value("file").content.size() == wav_size;
        response.status = whole ? 200 : 400;
        response.set_content(whole ? transcription : "no whole file", "application/json");
    });
    // Binding comes before the thread starts, so the port is known here; the system picks a free
    // one.
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server_url = "http://127.0.0.1:" + std::to_string(port);

    router = std::make_shared<kerbwise::AppCommandRouter>();
    // Both command sets get this same object, so the token set through set_auth_token is there for
    // the transcription command.
    auto session_token = std::make_shared<kerbwise::SessionToken>();
    if (!kerbwise::provide_session_token_commands(*router, session_token, kerbwise::make_pending_deep_link()))
        return 1;
    if (auto provided =
            kerbwise::llm::provide_llm_commands(*router, {server_url, "21m00Tcm4TlvDq8ikWAM"}, session_token);
        !provided) {
        std::fprintf(stderr, "%s\n", provided.error().c_str());
        return 1;
    }

    int status = kerbwise::bench::run_benchmarks_in_page(
        kerbwise::bench::blank_page_context("com.norvella.transcribe-bench"), argv[0],
        [](desktop::App& app, desktop::CommandCall& call) { return router->invoke(app.runtime(), call); },
        [](desktop::App& app, WebKitWebView* page) {
            // These two come first: the invoke just below already uses running_app.
            running_app = &app;
            view = page;
            (void)invoke("set_auth_token", {{"token", "bench"}});
            // A minute recorded: the samples stop_recording makes its WAV of.
            (void)kerbwise::audio::provide_audio_commands(
                *router,
                kerbwise::audio::RecorderServices{std::make_shared<kerbwise::audio::FakeAudioInput>(),
                                                  nullptr, &app.runtime()},
                recorder);
            std::vector<float> samples(recorded_samples);
            // A sine at half of full scale; 0.1727 radians a sample is about 440 Hz at 16 kHz.
            for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i] = 0.5f * std::sin(0.1727f * static_cast<float>(i));
            std::atomic<bool> filled = false;
            // The coroutine holds samples and filled by reference, so this function must not
            // return before it is done.
            app.runtime().spawn([&]() -> asio::awaitable<void> {
                *co_await recorder.audio_buffer->lock() = std::move(samples);
                // Set after the statement holding the lock has ended, so the buffer is filled and
                // released when the wait below sees it.
                filled = true;
            });
            // Polls without blocking: setting an atomic does not wake the main context, so a
            // blocking iteration could sleep on after the buffer is filled.
            while (!filled)
                g_main_context_iteration(nullptr, FALSE);
        });
    // Drops the global's hold on the router here rather than at static destruction, while the
    // server still runs.
    router.reset();
    // stop makes listen_after_bind return; joining first would wait forever.
    server.stop();
    serving.join();
    benchmark::Shutdown();
    return status;
}
