// The page bridge in a real window: command round trips per second, and the
// round trip of 2 MB (a one-minute recording is about that) as a JSON byte
// array and as a Uint8Array crossing as bytes, each next to WebKit's own
// script-message channel without our bridge (no envelope, no JSON reading or
// dispatch) in the same run.

#include "base/json/command_args.hpp"
#include "bench_display.hpp"
#include "bench_page.hpp"
#include "desktop/app.hpp"
#include "test_support/scoped_env.hpp"
#include "test_support/temp_folder.hpp"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

// The page scripts below spell the same 200 as a literal in their loops, so the two must change
// together or the reported rate is wrong. With 200 trips taking 0.05 s, the counter shows 4000
// round trips per second.
constexpr int trips_per_iteration = 200;

// Benchmark functions receive only their state, so they reach the page through this pointer. The
// prepare callback in main sets it before the first benchmark runs.
WebKitWebView* view = nullptr;

double run(const char* body) {
    return kerbwise::bench::run_page_script(view, body);
}

// Returning TRUE tells WebKit that the reply is dealt with here. The value is never turned into
// text or parsed on this side, which keeps this channel a floor for the bridge's figures.
gboolean raw_reply(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
    webkit_script_message_reply_return_value(reply, value); // the same value straight back
    return TRUE;
}

void BM_RawScriptMessageRoundTrip(benchmark::State& state) {
    // The page's own clock takes the time, so starting the script and fetching its number stay out
    // of it. Milliseconds are divided by 1000 because SetIterationTime expects seconds. Each trip
    // is awaited before the next starts, so this measures latency in sequence, not overlapping
    // messages.
    for (auto _ : state)
        state.SetIterationTime(run("const t = performance.now(); for (let i = 0; i < 200; ++i) "
                                   "await window.webkit.messageHandlers.raw.postMessage('{}'); "
                                   "return (performance.now() - t) / 1000;"));
    state.counters["round_trips_per_s"] =
        benchmark::Counter(double(trips_per_iteration), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_BridgeInvokeRoundTrip(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(run("const t = performance.now(); for (let i = 0; i < 200; ++i) "
                                   "await window.__KERBWISE__.invoke('echo', {i}); "
                                   "return (performance.now() - t) / 1000;"));
    state.counters["round_trips_per_s"] =
        benchmark::Counter(double(trips_per_iteration), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RawScriptMessage2MB(benchmark::State& state) {
    // Built before the timed loop and kept on window, since a script's local variables end with
    // it. The mask keeps values within a byte: 255 stays 255, 256 becomes 0. As JSON text such a
    // number averages about 2.57 digits plus a comma, so 2,000,000 of them make roughly 7.1 MB.
    // The 0 is returned because run_page_script accepts nothing but a number.
    run("window.__bytes = Array.from({length: 2000000}, (_, i) => i & 255); return 0;");
    // The page's stringify and parse are inside the timed span, as the bridge has to do comparable
    // work for an array; the native side adds only the echo.
    for (auto _ : state)
        state.SetIterationTime(
            run("const t = performance.now(); "
                "const back = JSON.parse(await window.webkit.messageHandlers.raw.postMessage("
                "JSON.stringify(window.__bytes))); "
                "if (back.length !== 2000000) throw new Error('lost bytes'); "
                "return (performance.now() - t) / 1000;"));
}

void BM_BridgeByteArray2MB(benchmark::State& state) {
    // A plain Array, not a Uint8Array, makes the handler see JSON numbers and answer in that form.
    run("window.__bytes = Array.from({length: 2000000}, (_, i) => i & 255); return 0;");
    for (auto _ : state)
        state.SetIterationTime(
            run("const t = performance.now(); "
                "const back = await window.__KERBWISE__.invoke('echo_bytes', {data: window.__bytes}); "
                "if (back.length !== 2000000) throw new Error('lost bytes'); "
                "return (performance.now() - t) / 1000;"));
}

void BM_BridgeUint8Array2MB(benchmark::State& state) {
    run("window.__raw = Uint8Array.from({length: 2000000}, (_, i) => i & 255); return 0;");
    // The instanceof test guards what is being measured: an answer that fell back to a number
    // array of the right length would otherwise pass as a byte transfer.
    for (auto _ : state)
        state.SetIterationTime(run(
            "const t = performance.now(); "
            "const back = await window.__KERBWISE__.invoke('echo_bytes', {data: window.__raw}); "
            "if (!(back instanceof Uint8Array) || back.length !== 2000000) throw new Error('lost bytes'); "
            "return (performance.now() - t) / 1000;"));
}

BENCHMARK(BM_RawScriptMessageRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BridgeInvokeRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond);
// A fixed count keeps the library from calling the function again with growing counts until its
// minimum time is reached, which would rebuild the 2,000,000 elements each time.
BENCHMARK(BM_RawScriptMessage2MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_BridgeByteArray2MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_BridgeUint8Array2MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    // Comes first so that DISPLAY is set before a window is opened, and lives until main returns
    // so that a private screen outlasts the window.
    kerbwise::bench::BenchDisplay display;
    benchmark::Initialize(&argc, argv);
    // Declared before the variable that points to it, so the folder is destroyed after data_home.
    test_support::TempFolder home("kerbwise-bridge-bench");
    test_support::ScopedEnv data_home("XDG_DATA_HOME", home.path().string());

    int status = kerbwise::bench::run_benchmarks_in_page(
        kerbwise::bench::blank_page_context("com.norvella.bridge-bench"), argv[0],
        [](desktop::App&, desktop::CommandCall& call) {
            if (call.name == "echo") {
                call.respond(call.args.dump());
                return true;
            }
            // Bytes back in the form they came: as bytes, or as JSON numbers.
            if (call.name == "echo_bytes") {
                // The form has to be noted before the read below, because both forms end up as the
                // same byte vector.
                bool raw = call.args.contains("data") && call.args["data"].is_binary();
                auto bytes =
                    base::json::read_command_arg<std::vector<std::uint8_t>>(call.args, call.name, "data");
                // The error case is tested first, as dereferencing is valid only when the read
                // succeeded.
                call.respond(!bytes ? base::refuse(bytes.error())
                             : raw  ? base::answer_bytes(*bytes)
                                    : base::answer(*bytes));
                return true;
            }
            return false;
        },
        [](desktop::App&, WebKitWebView* page) {
            view = page;
            WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
            webkit_user_content_manager_register_script_message_handler_with_reply(content, "raw", nullptr);
            // The detail after "::" must equal the name registered above, or raw_reply is not
            // called for the page's messages.
            g_signal_connect(content, "script-message-with-reply-received::raw", G_CALLBACK(raw_reply),
                             nullptr);
        });
    benchmark::Shutdown();
    return status;
}
