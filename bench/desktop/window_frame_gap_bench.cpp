// Whether the page's commands hold the window thread: the real program under
// Xvfb, driven through WebDriver, its main page running a requestAnimationFrame
// loop for 10 s, once alone (the baseline) and once while a page script makes
// the live-data collector's writes at its rates (a telemetry sample every
// 500 ms, laps, activity events and a 60-driver competitor snapshot, the
// detector checks and the active telemetry's flush). The figure is the
// largest gap between two frames (of all runs, and the median of the runs'
// largest); a command that holds the window thread longer than a frame
// (16 ms) shows in it.

#include "support/app_under_test.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

namespace {

using kerbwise::testing::WebDriver;

// The collector's setup: the session database and a recorded session of the shared store.
constexpr const char* race_setup = R"(
    const call = window.__KERBWISE__.invoke;
    const store = (name, args) => call('plugin:activity-store|' + name, args || {});
    (async () => {
      await call('session_db_init');
      await call('session_db_create_session', {session: {id: 'race', sim: 'iracing', trackName: 'Spa',
        carName: 'BMW M4 GT3', sessionType: 'race', startedAt: Date.now(), totalLaps: 0}});
      await store('activity_try_become_detector');
      await store('activity_start_session', {session: {id: 'race', sim: 'i_racing', trackName: 'Spa',
        sessionType: 'Race', startedAt: new Date().toISOString(), source: 'kerbwise'}});
      await store('activity_init_telemetry', {sessionId: 'race'});
      done(true);
    })();)";

// Frames for 10 s; with `race`, the collector's writes meanwhile, none awaited
// by the frames. Answers the largest gap and the mean frame time in ms.
constexpr const char* frames_script = R"(
    const race = arguments[0];
    const call = window.__KERBWISE__.invoke;
    const store = (name, args) => call('plugin:activity-store|' + name, args || {});
    const timers = [];
    const id = Math.random().toString(36).slice(2); // this run's rows
    let n = 0, failures = 0;
    const failed = new Set();
    const fire = (promise) => promise.catch((error) => { failures++; failed.add(String(error)); });
    if (race) {
      const sample = () => ({sessionTime: n / 2, trackPct: (n % 240) / 240, lap: 1 + Math.floor(n / 240),
        replayFrame: n, throttle: 200, brake: 0, clutch: 0, steering: -12, gear: 4, speedKmh: 180, rpm: 7200,
        fuelDl: 410, worldX: 12, worldY: -40, latG: 3, lonG: -1, tireTempAvg: 85, flags: 1});
      const competitors = () => Array.from({length: 60}, (_, i) => ({id: 'c' + id + n + '-' + i, sessionId: 'race',
        driverId: String(i), driverName: 'Driver ' + i, carIdx: i, carName: 'BMW M4 GT3', carClass: 'GT3',
        carNumber: String(i), isPlayer: i === 0, finalPosition: i + 1, bestLapTime: 137.5, lastLapTime: 138.2,
        lapsCompleted: 3, incidents: 2, irating: 2000 + i, safetyRating: 3.4, licenseLevel: 'B', recordedAt: Date.now()}));
      // The poll: every 500 ms a live read and a telemetry sample.
      timers.push(setInterval(() => {
        n++;
        call('plugin:sim-bridge|get_telemetry').catch(() => {}); // no simulator runs here
        fire(store('activity_push_telemetry', {sessionId: 'race', sample: sample()}));
      }, 500));
      // Every 10 s the competitors (at the start of each run, then at its middle: two snapshots a run).
      const snapshot = () => fire(call('session_db_save_competitors', {competitors: competitors()}));
      snapshot();
      timers.push(setInterval(snapshot, 5000));
      // A lap every 3 s of this compressed race, with its event and the shared store's lap.
      timers.push(setInterval(() => {
        const lap = 1 + Math.floor(n / 6);
        fire(call('session_db_record_lap', {lap: {id: 'lap-' + id + n, sessionId: 'race', lapNumber: lap, lapTime: 138.2,
          valid: true, recordedAt: Date.now()}}));
        fire(call('session_db_save_activity_event', {event: {id: 'ev-' + id + n, sessionId: 'race', lapNumber: lap,
          trackPct: 0, eventType: 'lap_completed', severity: 'info', description: 'Lap ' + lap, contextJson: '{}',
          recordedAt: Date.now()}}));
        fire(store('activity_record_lap', {lap: {id: 'shared-lap-' + id + n, sessionId: 'race', lapNumber: lap,
          lapTime: 138.2, isValid: true, pitted: false}}));
        fire(store('activity_flush_lap_telemetry', {sessionId: 'race', lap}));
      }, 3000));
      // The detector role every 5 s, the active telemetry every 10 s.
      timers.push(setInterval(() => fire(store('activity_is_detector')), 5000));
      timers.push(setInterval(() => fire(store('activity_flush_active_telemetry', {sessionId: 'race'})), 10000));
    }
    let last = performance.now(), worst = 0, count = 0, started = last;
    const end = last + 10000;
    const step = (now) => {
      worst = Math.max(worst, now - last);
      last = now;
      count++;
      if (now < end) requestAnimationFrame(step);
      else {
        timers.forEach(clearInterval);
        done({worst, mean: (now - started) / count, failures, failed: Array.from(failed)});
      }
    };
    requestAnimationFrame(step);)";

kerbwise::testing::AppUnderTest* program = nullptr;
double baseline_worst_ms = 0;

void frame_gaps(benchmark::State& state, bool race) {
    WebDriver* main = &program->app().in("main");
    double worst = 0, mean = 0;
    int failures = 0;
    std::vector<double> worst_of_runs;
    for (auto _ : state) {
        auto run = main->run(frames_script, {race});
        if (!run) {
            state.SkipWithError(run.error().c_str());
            return;
        }
        worst = std::max(worst, (*run)["worst"].get<double>());
        worst_of_runs.push_back((*run)["worst"].get<double>());
        mean += (*run)["mean"].get<double>();
        failures += (*run)["failures"].get<int>();
        for (const auto& failure : (*run)["failed"])
            std::fprintf(stderr, "a command failed: %s\n", failure.get<std::string>().c_str());
        state.SetIterationTime((*run)["worst"].get<double>() / 1000);
    }
    std::sort(worst_of_runs.begin(), worst_of_runs.end());
    state.counters["worst_gap_ms"] = worst;
    state.counters["median_run_worst_gap_ms"] = worst_of_runs[worst_of_runs.size() / 2];
    state.counters["mean_frame_ms"] = mean / static_cast<double>(state.iterations());
    state.counters["failed_commands"] = failures;
    if (!race)
        baseline_worst_ms = worst;
    else if (baseline_worst_ms > 0)
        state.counters["worst_vs_without_commands"] = worst / baseline_worst_ms;
}

void BM_FramesWithoutCommands(benchmark::State& state) {
    frame_gaps(state, false);
}
void BM_FramesDuringTheCollectorsWrites(benchmark::State& state) {
    frame_gaps(state, true);
}

BENCHMARK(BM_FramesWithoutCommands)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FramesDuringTheCollectorsWrites)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    kerbwise::testing::AppUnderTest running;
    if (!running.ready() || !running.app().in("main").run(race_setup)) {
        std::fprintf(stderr, "the program did not start under WebDriver:\n%s\n", running.app().log().c_str());
        return 1;
    }
    program = &running;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
