// A 1.9 MB WAV (about a minute of 16 kHz speech) through transcribe_audio
// end to end: from the page's invoke through the bridge, the command's
// reading of the byte array and its multipart upload, to the answer back in
// the page; next to the same upload straight from libcurl, and the command
// without the page, all against the same loopback server in the same run.

#include "bench_display.hpp"

#include "kerbwise/llm/llm_commands.hpp"
#include "kerbwise/session_token_commands.hpp"

#include "desktop/app.hpp"

#include <benchmark/benchmark.h>
#include <brotli/encode.h>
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

struct JsResult {
    bool done = false;
    double value = 0;
    std::string error;
};

void finished(GObject* source, GAsyncResult* result, gpointer data) {
    auto* out = static_cast<JsResult*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value) {
        out->value = jsc_value_to_double(value);
        g_object_unref(value);
    } else {
        out->error = error ? error->message : "no result";
        if (error)
            g_error_free(error);
    }
    out->done = true;
}

double run(const char* body) {
    JsResult result;
    webkit_web_view_call_async_javascript_function(view, body, -1, nullptr, nullptr, nullptr, nullptr, finished,
                                                   &result);
    while (!result.done)
        g_main_context_iteration(nullptr, TRUE);
    if (!result.error.empty()) {
        std::fprintf(stderr, "page script failed: %s\n", result.error.c_str());
        std::exit(1);
    }
    return result.value;
}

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

void BM_TranscribeCommandWithoutThePage(benchmark::State& state) {
    nlohmann::json bytes = nlohmann::json::array();
    for (unsigned char c : wav_bytes())
        bytes.push_back(c);
    const nlohmann::json args{{"audioData", std::move(bytes)}};
    for (auto _ : state) {
        auto answer = std::make_shared<std::optional<base::CommandResult>>();
        desktop::CommandCall call{"transcribe_audio", args, "main",
                                  desktop::Responder([answer](base::CommandResult result) { *answer = std::move(result); })};
        router->invoke(running_app->runtime(), call);
        while (!answer->has_value())
            g_main_context_iteration(nullptr, TRUE);
        if (!**answer)
            state.SkipWithError((**answer).error().c_str());
    }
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

std::vector<std::uint8_t> compress(std::string_view text) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t size = out.size();
    BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                          reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
    out.resize(size);
    return out;
}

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

    static const std::vector<std::uint8_t> page = compress("<!doctype html><title>bench</title><p>bench</p>");
    static const std::vector<desktop::PageAsset> assets{{"/index.html", page}};
    desktop::AppContext context;
    context.config.identifier = "com.norvella.transcribe-bench";
    desktop::WindowConfig window;
    window.label = "main";
    window.url = "index.html";
    window.width = 800;
    window.height = 600;
    context.config.windows = {window};
    context.assets = desktop::PageAssetTable(assets);

    desktop::AppBuilder builder;
    builder.invoke_handler([](desktop::App& app, desktop::CommandCall& call) { return router->invoke(app.runtime(), call); })
        .setup([](desktop::App& app) -> std::expected<void, std::string> {
            running_app = &app;
            view = app.window("main")->web_view();
            while (webkit_web_view_is_loading(view) || !app.window("main")->shows_own_page())
                g_main_context_iteration(nullptr, TRUE);
            while (run("return window.__KERBWISE__ ? 1 : 0;") == 0)
                g_main_context_iteration(nullptr, FALSE);
            run("await window.__KERBWISE__.invoke('set_auth_token', {token: 'bench'}); return 0;");
            benchmark::RunSpecifiedBenchmarks();
            app.exit(0);
            return {};
        });
    auto app = builder.build(std::move(context), desktop::BuildOptions{{argv[0]}, "/", false});
    if (!app) {
        std::fprintf(stderr, "%s\n", app.error().c_str());
        return 1;
    }
    (void)(*app)->run();
    app->reset();
    router.reset();
    server.stop();
    serving.join();
    std::filesystem::remove_all(home);
    benchmark::Shutdown();
}
