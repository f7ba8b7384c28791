// A 1.9 MB WAV (about a minute of 16 kHz speech) through transcribe_audio
// end to end: from the page's invoke through the bridge, the command's
// reading of the byte array and its multipart upload, to the answer back in
// the page; next to the same upload straight from libcurl, and the command
// without the page, all against the same loopback server in the same run.

#include "bench_display.hpp"
#include "bench_page.hpp"

#include "kerbwise/llm/llm_commands.hpp"
#include "kerbwise/session_token_commands.hpp"

#include "desktop/app.hpp"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <gtk/gtk.h>
#include <httplib.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

constexpr std::size_t wav_size = 1'900'000;
constexpr const char* transcription = R"({"text":"box this lap","language":"en","duration":59.4})";

WebKitWebView* view = nullptr;
desktop::App* running_app = nullptr;
std::shared_ptr<kerbwise::AppCommandRouter> router;
std::string server_url;

std::string wav_bytes() {
    std::string wav(wav_size, '\0');
    for (std::size_t i = 0; i < wav.size(); ++i)
        wav[i] = static_cast<char>(i * 7 & 255);
    return wav;
}

double run(const char* body) { return kerbwise::bench::run_page_script(view, body); }

void BM_PlainCurlUpload(benchmark::State& state) {
    const std::string wav = wav_bytes();
    const std::string url = server_url + "/api/ai/transcribe";
    CURL* curl = curl_easy_init();
    std::string reply;
    for (auto _ : state) {
        reply.clear();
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
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
            static_cast<std::string*>(out)->append(data, size * count);
            return size * count;
        });
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
        if (curl_easy_perform(curl) != CURLE_OK || reply != transcription)
            state.SkipWithError("the plain upload failed");
        curl_mime_free(form);
    }
    curl_easy_cleanup(curl);
}

// A command straight through the router, as the bridge hands it over, waited for.
base::CommandResult invoke(const char* name, const nlohmann::json& args) {
    auto answer = std::make_shared<std::optional<base::CommandResult>>();
    desktop::CommandCall call{name, args, "main",
                              desktop::Responder([answer](base::CommandResult result) { *answer = std::move(result); })};
    router->invoke(running_app->runtime(), call);
    while (!answer->has_value())
        g_main_context_iteration(nullptr, TRUE);
    return std::move(**answer);
}

void BM_TranscribeCommandWithoutThePage(benchmark::State& state) {
    nlohmann::json bytes = nlohmann::json::array();
    for (unsigned char c : wav_bytes())
        bytes.push_back(c);
    const nlohmann::json args{{"audioData", std::move(bytes)}};
    for (auto _ : state)
        if (auto answer = invoke("transcribe_audio", args); !answer)
            state.SkipWithError(answer.error().c_str());
}

void BM_TranscribeAudioThroughTheBridge(benchmark::State& state) {
    run("window.__wav = Array.from({length: 1900000}, (_, i) => (i * 7) & 255); return 0;");
    for (auto _ : state)
        state.SetIterationTime(run("const t = performance.now(); "
                                   "const answer = await window.__KERBWISE__.invoke('transcribe_audio', {audioData: window.__wav}); "
                                   "if (answer.text !== 'box this lap') throw new Error('no transcription'); "
                                   "return (performance.now() - t) / 1000;"));
}

BENCHMARK(BM_PlainCurlUpload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_TranscribeCommandWithoutThePage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_TranscribeAudioThroughTheBridge)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    kerbwise::bench::BenchDisplay display;
    benchmark::Initialize(&argc, argv);
    char pattern[] = "/tmp/kerbwise-transcribe-bench-XXXXXX";
    std::filesystem::path home = ::mkdtemp(pattern);
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);

    // The maker's server: reads the whole form, answers a transcription.
    httplib::Server server;
    server.Post("/api/ai/transcribe", [](const httplib::Request& request, httplib::Response& response) {
        bool whole = request.has_file("file") && request.get_file_value("file").content.size() == wav_size;
        response.status = whole ? 200 : 400;
        response.set_content(whole ? transcription : "no whole file", "application/json");
    });
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server_url = "http://127.0.0.1:" + std::to_string(port);

    auto state = kerbwise::make_app_state(server_url);
    if (!state) {
        std::fprintf(stderr, "%s\n", state.error().c_str());
        return 1;
    }
    router = std::make_shared<kerbwise::AppCommandRouter>(*state);
    if (!kerbwise::provide_session_token_commands(*router) ||
        !kerbwise::llm::provide_llm_commands(*router, {server_url, "21m00Tcm4TlvDq8ikWAM"}))
        return 1;

    int status = kerbwise::bench::run_benchmarks_in_page(
        "com.norvella.transcribe-bench", argv[0],
        [](desktop::App& app, desktop::CommandCall& call) { return router->invoke(app.runtime(), call); },
        [](desktop::App& app, WebKitWebView* page) {
            running_app = &app;
            view = page;
            (void)invoke("set_auth_token", {{"token", "bench"}});
        });
    router.reset();
    server.stop();
    serving.join();
    std::filesystem::remove_all(home);
    benchmark::Shutdown();
    return status;
}
