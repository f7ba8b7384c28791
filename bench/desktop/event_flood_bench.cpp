// Events from a worker thread to a page in a real window: how many a second
// the page takes, and a command's round trip behind them. A recording from
// a microphone that delivers faster than real time emits thousands of level
// events within a second and then answers its stop from a worker, so the
// command here is answered by a worker after it emitted its events (none,
// or a second's flood of them); and the page's round trips while a worker
// emits at the flood's pace, next to the same round trips with no flood, in
// the same run.

#include "bench_display.hpp"
#include "bench_page.hpp"
#include "desktop/app.hpp"
#include "test_support/scoped_env.hpp"
#include "test_support/temp_folder.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <fmt/format.h>
#include <thread>
#include <utility>
#include <webkit2/webkit2.h>

namespace {

// About what the page met within the second before the recording limit.
constexpr int flood_events = 5'700;
constexpr int events_per_second = 6'000;
constexpr int trips_per_iteration = 50;

WebKitWebView* view = nullptr;
std::jthread flood;

double run(const std::string& body) {
    return kerbwise::bench::run_page_script(view, body.c_str());
}

// The page counts the events; takes(count) resolves once it has taken
// `count` more than so far.
void listen_once() {
    static bool listening = false;
    if (std::exchange(listening, true))
        return;
    run(R"(
        window.__ticks = 0;
        window.__want = Infinity;
        window.__KERBWISE__.listen('bench-tick', () => {
          if (++window.__ticks < window.__want) return;
          window.__want = Infinity;
          window.__reached();
        });
        window.takes = (count) => new Promise((resolve) => {
          if (count <= 0) return resolve();
          window.__want = window.__ticks + count;
          window.__reached = resolve;
        });
        await window.__KERBWISE__.invoke('echo', {});
        return 0;)");
}

void BM_EventsToPage(benchmark::State& state) {
    listen_once();
    for (auto _ : state)
        state.SetIterationTime(run(fmt::format(R"(
            const t = performance.now();
            const taken = takes({});
            await window.__KERBWISE__.invoke('burst', {{count: {}}});
            await taken;
            return (performance.now() - t) / 1000;)",
                                               flood_events, flood_events)));
    state.counters["events_per_s"] =
        benchmark::Counter(double(flood_events), benchmark::Counter::kIsIterationInvariantRate);
}

// The round trip of a command that a worker answers after emitting
// state.range(0) events.
void BM_AnswerBehindEvents(benchmark::State& state) {
    listen_once();
    auto count = state.range(0);
    for (auto _ : state)
        state.SetIterationTime(run(fmt::format(R"(
            const taken = takes({});
            const t = performance.now();
            await window.__KERBWISE__.invoke('burst', {{count: {}}});
            const took = (performance.now() - t) / 1000;
            await taken;
            return took;)",
                                               count, count)));
}

// Echo round trips from the page while a worker emits a second's flood at
// its pace (flooding:1), or while nothing is emitted.
void BM_RoundTripDuringFlood(benchmark::State& state) {
    listen_once();
    bool flooding = state.range(0) == 1;
    for (auto _ : state) {
        if (flooding)
            run("window.__flood = takes(" + std::to_string(flood_events) +
                "); return window.__KERBWISE__.invoke('flood', {}).then(() => 0);");
        state.SetIterationTime(run(fmt::format(R"(
            const t = performance.now();
            for (let i = 0; i < {}; ++i) await window.__KERBWISE__.invoke('echo', {{i}});
            return (performance.now() - t) / 1000;)",
                                               trips_per_iteration)));
        if (flooding)
            run("return window.__flood.then(() => 0);");
    }
    state.counters["round_trips_per_s"] =
        benchmark::Counter(double(trips_per_iteration), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_EventsToPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AnswerBehindEvents)
    ->Arg(0)
    ->Arg(flood_events)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_RoundTripDuringFlood)
    ->ArgName("flooding")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

bool answer(desktop::App& app, desktop::CommandCall& call) {
    if (call.name == "echo") {
        call.respond(call.args.dump());
        return true;
    }
    if (call.name == "burst") {
        long count = call.args.value("count", 0L);
        app.runtime().post_blocking([&app, count, responder = call.responder] {
            for (long i = 0; i < count; ++i)
                (void)app.emit("bench-tick", std::to_string(i));
            responder.respond(base::answer_null());
        });
        return true;
    }
    if (call.name == "flood") {
        flood = std::jthread([&app] {
            auto due = std::chrono::steady_clock::now();
            constexpr int per_millisecond = events_per_second / 1000;
            for (int sent = 0; sent < flood_events; sent += per_millisecond) {
                std::this_thread::sleep_until(due += std::chrono::milliseconds(1));
                for (int i = 0; i < per_millisecond; ++i)
                    (void)app.emit("bench-tick", std::to_string(sent + i));
            }
        });
        call.respond(base::answer_null());
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    kerbwise::bench::BenchDisplay display;
    benchmark::Initialize(&argc, argv);
    test_support::TempFolder home("kerbwise-event-flood-bench");
    test_support::ScopedEnv data_home("XDG_DATA_HOME", home.path().string());

    desktop::AppContext context = kerbwise::bench::blank_page_context("com.norvella.event-flood-bench");
    context.capabilities = {desktop::Capability{"bench", {"main"}, {"event:allow-listen"}}};
    int status = kerbwise::bench::run_benchmarks_in_page(
        std::move(context), argv[0], answer, [](desktop::App&, WebKitWebView* page) { view = page; });
    benchmark::Shutdown();
    return status;
}
