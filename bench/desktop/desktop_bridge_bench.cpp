// The page bridge in a real window: command round trips per second, and the
// round trip of a 2 MB byte array (a one-minute recording is about that),
// each next to WebKit's own script-message channel without our bridge
// (no envelope, no JSON reading or dispatch) in the same run.

#include "bench_display.hpp"
#include "page_script.hpp"

#include "desktop/app.hpp"

#include "base/json/command_args.hpp"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>

namespace {

constexpr int trips_per_iteration = 200;

WebKitWebView* view = nullptr;

double run(const char* body) {
    return kerbwise::bench::run_page_script(view, body);
}

gboolean raw_reply(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
    webkit_script_message_reply_return_value(reply, value); // the same value straight back
    return TRUE;
}

void BM_RawScriptMessageRoundTrip(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(run("const t = performance.now(); for (let i = 0; i < 200; ++i) "
                                   "await window.webkit.messageHandlers.raw.postMessage('{}'); "
                                   "return (performance.now() - t) / 1000;"));
    state.counters["round_trips_per_s"] = benchmark::Counter(double(trips_per_iteration), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_BridgeInvokeRoundTrip(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(run("const t = performance.now(); for (let i = 0; i < 200; ++i) "
                                   "await window.__KERBWISE__.invoke('echo', {i}); "
                                   "return (performance.now() - t) / 1000;"));
    state.counters["round_trips_per_s"] = benchmark::Counter(double(trips_per_iteration), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RawScriptMessage2MB(benchmark::State& state) {
    run("window.__bytes = Array.from({length: 2000000}, (_, i) => i & 255); return 0;");
    for (auto _ : state)
        state.SetIterationTime(run("const t = performance.now(); "
                                   "const back = JSON.parse(await window.webkit.messageHandlers.raw.postMessage("
                                   "JSON.stringify(window.__bytes))); "
                                   "if (back.length !== 2000000) throw new Error('lost bytes'); "
                                   "return (performance.now() - t) / 1000;"));
}

void BM_BridgeByteArray2MB(benchmark::State& state) {
    run("window.__bytes = Array.from({length: 2000000}, (_, i) => i & 255); return 0;");
    for (auto _ : state)
        state.SetIterationTime(run("const t = performance.now(); "
                                   "const back = await window.__KERBWISE__.invoke('echo_bytes', {data: window.__bytes}); "
                                   "if (back.length !== 2000000) throw new Error('lost bytes'); "
                                   "return (performance.now() - t) / 1000;"));
}

BENCHMARK(BM_RawScriptMessageRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BridgeInvokeRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawScriptMessage2MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_BridgeByteArray2MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    kerbwise::bench::BenchDisplay display;
    benchmark::Initialize(&argc, argv);
    char pattern[] = "/tmp/kerbwise-bridge-bench-XXXXXX";
    std::filesystem::path home = ::mkdtemp(pattern);
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);

    desktop::AppContext context = kerbwise::bench::one_window_context("com.norvella.bridge-bench");

    desktop::AppBuilder builder;
    builder
        .invoke_handler([](desktop::App&, desktop::CommandCall& call) {
            if (call.name == "echo") {
                call.respond(call.args.dump());
                return true;
            }
            if (call.name == "echo_bytes") {
                auto bytes = base::json::read_command_arg<std::vector<std::uint8_t>>(call.args, call.name, "data");
                call.respond(bytes ? base::answer(*bytes) : base::refuse(bytes.error()));
                return true;
            }
            return false;
        })
        .setup([](desktop::App& app) -> std::expected<void, std::string> {
            view = app.window("main")->web_view();
            WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
            webkit_user_content_manager_register_script_message_handler_with_reply(content, "raw", nullptr);
            g_signal_connect(content, "script-message-with-reply-received::raw", G_CALLBACK(raw_reply), nullptr);
            while (webkit_web_view_is_loading(view) || !app.window("main")->shows_own_page())
                g_main_context_iteration(nullptr, TRUE);
            while (run("return window.__KERBWISE__ ? 1 : 0;") == 0)
                g_main_context_iteration(nullptr, FALSE);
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
    std::filesystem::remove_all(home);
    benchmark::Shutdown();
}
