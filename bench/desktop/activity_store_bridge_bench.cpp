// The activity-store plugin through the page bridge in a real window, with
// the application's own plugin over a real `activities.db`:
// - activity_push_telemetry round trips per second, awaited one by one and
//   issued together as the page issues them, next to a bridge command that
//   only echoes its arguments (the bridge's own cost) in the same run;
// - activity_query for one session among 100,000 activities of 1,000
//   sessions, next to the same query_activities called directly in C++.

#include "../bench_activities.hpp"
#include "activity_store/db/activity_database.hpp"
#include "activity_store/db/activity_rows.hpp"
#include "activity_store/db/default_db_path.hpp"
#include "activity_store/db/session_rows.hpp"
#include "bench_display.hpp"
#include "bench_page.hpp"
#include "desktop/app.hpp"
#include "kerbwise/activity_store_plugin.hpp"
#include "kerbwise/config/app_config.hpp"
#include "test_support/scoped_env.hpp"
#include "test_support/temp_folder.hpp"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

using namespace activity_store;

// One iteration is one page script making this many calls, which spreads the cost of starting the
// script.
constexpr int trips_per_iteration = 200;
constexpr int session_count = 1000;
// The page query's script has this count written out as 100, so the two must be changed together.
constexpr int activities_per_session = 100;

// Global because a benchmark function receives only its state. Set in main's setup step before the
// benchmarks run, and null until then.
WebKitWebView* view = nullptr;

// Runs `body` in the page as the body of a function that may await, and returns the number it
// returns: seconds for a timed script, 0 for a preparing one.
double run(const std::string& body) {
    return kerbwise::bench::run_page_script(view, body.c_str());
}

// The page's helpers: one command, and one telemetry sample.
constexpr std::string_view page_helpers = R"(
    window.__call = (name, args) => window.__KERBWISE__.invoke('plugin:activity-store|' + name, args);
    window.__sample = (i) => ({sessionTime: i / 60, trackPct: (i % 6000) / 6000, lap: 1, replayFrame: i,
      throttle: 200, brake: 0, clutch: 0, steering: -12, gear: 4, speedKmh: 180, rpm: 7200, fuelDl: 410,
      worldX: 12, worldY: -40, latG: 3, lonG: -1, tireTempAvg: 85, flags: 1});
    return 0;)";

// Seconds for `trips_per_iteration` awaited round trips of `call` (a page
// expression of `i`).
std::string awaited_trips(std::string_view call) {
    // The await is inside the loop, so a call starts only after the one before it was answered.
    // performance.now() counts milliseconds, hence the division by 1000. The page takes both times
    // itself, which leaves the start of the script out.
    return "const t = performance.now(); for (let i = 0; i < " + std::to_string(trips_per_iteration) +
           "; ++i) await " + std::string(call) + "; return (performance.now() - t) / 1000;";
}

// The library multiplies the value by the iterations and divides by the measured time: one
// iteration of 200 trips in 0.1 s shows as 2,000 per second.
void trips_counter(benchmark::State& state) {
    state.counters["round_trips_per_s"] =
        benchmark::Counter(double(trips_per_iteration), benchmark::Counter::kIsIterationInvariantRate);
}

// Sends the same arguments as the telemetry push, so the difference between the two is what the
// plugin adds.
void BM_BridgeEchoRoundTrip(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(run(awaited_trips(
            "window.__KERBWISE__.invoke('echo', {sessionId: 'bench', sample: window.__sample(i)})")));
    trips_counter(state);
}

// Relies on the page helpers and on telemetry having been initialised for session "bench", both
// done in main's setup step.
void BM_PushTelemetryRoundTrip(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(run(awaited_trips(
            "window.__call('activity_push_telemetry', {sessionId: 'bench', sample: window.__sample(i)})")));
    trips_counter(state);
}

// As the page records: every sample sent at once, the answers awaited together.
void BM_PushTelemetryIssuedTogether(benchmark::State& state) {
    // Page code runs to its first await without interruption, so all 200 calls are issued before
    // any answer is handled. The time ends when the last one has been answered, and a rejected
    // call fails the script.
    for (auto _ : state)
        state.SetIterationTime(
            run("const t = performance.now(); const calls = []; for (let i = 0; i < " +
                std::to_string(trips_per_iteration) +
                "; ++i) calls.push(window.__call('activity_push_telemetry', {sessionId: 'bench', sample: "
                "window.__sample(i)})); await Promise.all(calls); return (performance.now() - t) / 1000;"));
    trips_counter(state);
}

// Times the query from the page, including turning the answer into page objects. The script throws
// on a wrong row count, so a short answer does not pass as a fast one.
void BM_BridgeActivityQueryOneSession(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(
            run("const t = performance.now(); "
                "const rows = await window.__call('activity_query', {filter: {sessionId: 'sess_500'}}); "
                "if (rows.length !== 100) throw new Error('rows: ' + rows.length); "
                "return (performance.now() - t) / 1000;"));
    state.SetItemsProcessed(state.iterations() * activities_per_session);
}

// The same query without the bridge, through a second opening of the database file the plugin
// uses, since the data folder set in main is still in force.
void BM_DirectQueryOneSession(benchmark::State& state) {
    auto path = db::default_db_path();
    // A missing path becomes an error of the same type as a failed open, so one check covers both.
    auto database =
        path ? db::ActivityDatabase::open(*path) : std::unexpected(ActivityStoreError::not_initialized());
    if (!database) {
        state.SkipWithError("no database");
        return;
    }
    ActivityFilter filter;
    filter.session_id = "sess_500";
    for (auto _ : state) {
        // Opening the database is left out of the timing, and so is freeing the records, which
        // happens after the time has been taken.
        auto started = std::chrono::steady_clock::now();
        auto records = db::query_activities(*database, filter);
        if (!records || records->size() != activities_per_session)
            state.SkipWithError("unexpected result");
        benchmark::DoNotOptimize(records);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    }
    state.SetItemsProcessed(state.iterations() * activities_per_session);
}

// With manual time the figures come from SetIterationTime, here the seconds measured in the page,
// and not from the time the benchmark thread spends around the script.
BENCHMARK(BM_BridgeEchoRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PushTelemetryRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PushTelemetryIssuedTogether)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectQueryOneSession)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BridgeActivityQueryOneSession)->UseManualTime()->Unit(benchmark::kMillisecond);

// 1,000 sessions of 100 activities each, in the store the plugin opens.
bool populate_store() {
    // Called after main has pointed the data folder at a temporary one; earlier it would give the
    // path of the user's own store.
    auto path = db::default_db_path();
    if (!path)
        return false;
    // Local to this function, so it is gone before the application is built.
    auto database = db::ActivityDatabase::open(*path);
    if (!database)
        return false;
    for (int s = 0; s < session_count; ++s) {
        RaceSession session = kerbwise::bench::bench_session(s);
        // The session goes in before its activities, and the first failure stops the filling.
        if (!db::upsert_session(*database, session) ||
            !db::insert_activities_batch(
                *database, kerbwise::bench::bench_activities(session.id, activities_per_session)))
            return false;
    }
    // The session the pushed samples belong to.
    RaceSession bench = kerbwise::bench::bench_session(session_count);
    // bench_session(1000) is one past the last session of the loop; its id is replaced by the one
    // the page scripts send. It gets no activities, so the queried table keeps its 100,000 rows.
    bench.id = "bench";
    return db::upsert_session(*database, bench).has_value();
}

} // namespace

// Written out in place of the library's own main because the benchmarks need a live page: they run
// inside the application's setup step. The display comes first, as the window needs one.
int main(int argc, char** argv) {
    kerbwise::bench::BenchDisplay display;
    benchmark::Initialize(&argc, argv);
    test_support::TempFolder home("kerbwise-store-bridge-bench");
    // Declared after the folder and so destroyed before it: the variable is restored while the
    // folder still exists.
    test_support::ScopedEnv data_home("XDG_DATA_HOME", home.path().string());
    if (!populate_store()) {
        std::fprintf(stderr, "could not fill the activity store\n");
        return 1;
    }

    desktop::AppContext context = kerbwise::bench::blank_page_context("com.norvella.store-bridge-bench");
    context.manifests = {kerbwise::config::activity_store_permissions()};
    // Gives the window "main", where the scripts run, the plugin's default permission.
    context.capabilities = {desktop::Capability{"bench", {"main"}, {"activity-store:default"}}};

    desktop::AppBuilder builder;
    builder.plugin(kerbwise::init_activity_store_plugin(AppKind::Kerbwise))
        .invoke_handler([](desktop::App&, desktop::CommandCall& call) {
            // False leaves a command of another name unhandled here. The echo sends the arguments
            // back as JSON text, so the sample crosses the bridge in both directions.
            if (call.name != "echo")
                return false;
            call.respond(call.args.dump());
            return true;
        })
        .setup([](desktop::App& app) -> std::expected<void, std::string> {
            // The order matters: the bridge must be up before a script can run, the helpers must
            // exist before window.__call is used, and telemetry is initialised before the first
            // push. RunSpecifiedBenchmarks returns after the last benchmark, and then the
            // application is told to exit.
            view = kerbwise::bench::wait_for_bridge(app);
            run(std::string(page_helpers));
            run("await window.__call('activity_init_telemetry', {sessionId: 'bench'}); return 0;");
            benchmark::RunSpecifiedBenchmarks();
            app.exit(0);
            return {};
        });
    auto app =
        builder.build(std::move(context), desktop::BuildOptions{{argv[0]}, "/", desktop::Automation::Off});
    if (!app) {
        std::fprintf(stderr, "%s\n", app.error().c_str());
        return 1;
    }
    (void)(*app)->run();
    // Destroys the application while the display and the temporary data folder still exist. `view`
    // must not be used from here on.
    app->reset();
    benchmark::Shutdown();
}
