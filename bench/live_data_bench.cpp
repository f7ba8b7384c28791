// The page's two periodic reads of the native side.
//
// detect_running_sims over at least 500 running processes (children of this
// program fill the process list up), against the page's 5 s detection period;
// baseline from the same run: listing /proc's process folders alone, without
// reading any process's arguments or executable.
//
// The six sim-bridge reads of one live-data poll, each against the page's
// 500 ms poll period, on a 63-car field; and the live service's work per
// sample (every 16 ms) on the same state. Baselines from the same run: the
// standings answer written by nlohmann::json from the same values, and the
// bridge's own standings query of one state.
//
// "period_pct": the share of the period one run takes.

#include "base/json/write.hpp"
#include "iracing_emulator/emulator.hpp"
#include "iracing_emulator/object_prefix.hpp"
#include "iracing_emulator/session_yaml.hpp"
#include "kerbwise/sim_bridge_plugin/live_tracker.hpp"
#include "kerbwise/sim_bridge_plugin/sim_bridge_plugin.hpp"
#include "kerbwise/sim_process_commands.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/memory_reader.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/standings_query.hpp"

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace shm = sim_bridge::adapters::iracing::shared_memory;
namespace live = kerbwise::sim_bridge_plugin;

// Runs `body` for every iteration and reports its share of the period.
template <class Body>
void run_against_period(benchmark::State& state, double period_s, Body body) {
    auto started = std::chrono::steady_clock::now();
    for (auto _ : state)
        body();
    double per_run = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() /
                     static_cast<double>(state.iterations());
    state.counters["period_pct"] = 100.0 * per_run / period_s;
}

// Sleeping children until the process list holds at least `count` processes.
class ProcessFiller {
  public:
    explicit ProcessFiller(std::size_t count) {
        std::string program = "/bin/sleep", seconds = "600";
        char* argv[] = {program.data(), seconds.data(), nullptr};
        for (std::size_t running = process_count(); running < count; ++running) {
            pid_t pid = -1;
            if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
                break;
            m_children.push_back(pid);
        }
    }
    ~ProcessFiller() {
        for (pid_t pid : m_children)
            kill(pid, SIGKILL);
        for (pid_t pid : m_children)
            waitpid(pid, nullptr, 0);
    }
    static std::size_t process_count() {
        std::size_t count = 0;
        DIR* proc = opendir("/proc");
        while (dirent* entry = readdir(proc))
            count += entry->d_name[0] >= '0' && entry->d_name[0] <= '9';
        closedir(proc);
        return count;
    }

  private:
    std::vector<pid_t> m_children;
};

ProcessFiller& filled_process_list() {
    static ProcessFiller filler(520); // a margin: other programs come and go meanwhile
    return filler;
}

void BM_DetectRunningSims(benchmark::State& state) {
    filled_process_list();
    run_against_period(state, 5.0, [] {
        benchmark::DoNotOptimize(
            base::json::to_json(kerbwise::running_sims(kerbwise::ProcessSnapshot::take())));
    });
    state.counters["processes"] = static_cast<double>(ProcessFiller::process_count());
}

void BM_Baseline_ListProcFolders(benchmark::State& state) {
    filled_process_list();
    run_against_period(state, 5.0, [] { benchmark::DoNotOptimize(ProcessFiller::process_count()); });
}

// A 63-car race in the emulator's memory, sampled once by the tracker.
struct Race {
    Race() {
        auto created = iracing_emulator::IRacingEmulator::create();
        if (!created)
            throw std::runtime_error(created.error());
        emulator.emplace(std::move(*created));
        auto session = iracing_emulator::SessionDescription::with_field(63, 12);
        (void)emulator->set_session_yaml(iracing_emulator::session_yaml(session));
        emulator->set("PlayerCarIdx", 12);
        for (std::size_t car = 1; car <= 63; ++car) {
            emulator->set("CarIdxPosition", car, static_cast<double>(car));
            emulator->set("CarIdxLapCompleted", car, 10.0);
            emulator->set("CarIdxEstTime", car, 90.0 - static_cast<double>(car));
            emulator->set("CarIdxBestLapTime", car, 90.0 + 0.1 * static_cast<double>(car));
            emulator->set("CarIdxLapDistPct", car, 1.0 - static_cast<double>(car) / 64.0);
        }
        shm::MemoryReader reader(emulator->image());
        reader.take();
        emulator->tick();
        shared.sim_state = std::move(reader.take().state);
        data = tracker.sample(shared).data;
    }

    iracing_emulator::ScopedObjectPrefix prefix;
    std::optional<iracing_emulator::IRacingEmulator> emulator;
    shm::IRacingSharedState shared;
    live::LiveTracker tracker;
    live::LiveData data;
};

Race& race() {
    static Race instance;
    return instance;
}

// The six commands answered from a service whose newest sample is the race.
class ConnectedService {
  public:
    ConnectedService() : service(options(), nullptr) {
        for (int waited = 0; !service.data() && waited < 5000; ++waited) {
            race().emulator->tick();
            std::this_thread::sleep_for(1ms);
        }
    }
    static live::LiveSimServiceOptions options() {
        live::LiveSimServiceOptions o;
        o.adapter_timing.open_retry = 10ms;
        o.adapter_timing.event_wait = 10ms;
        return o;
    }
    live::LiveSimService service;
};

void BM_SimBridgeRead(benchmark::State& state, std::string_view command) {
    static ConnectedService connected;
    if (!connected.service.data()) {
        state.SkipWithError("the service did not connect");
        return;
    }
    run_against_period(state, 0.5,
                       [&] { benchmark::DoNotOptimize(live::answer_command(&connected.service, command)); });
}

void BM_Baseline_StandingsByNlohmann(benchmark::State& state) {
    nlohmann::json standings = nlohmann::json::parse(base::json::to_json(race().data.standings));
    run_against_period(state, 0.5, [&] { benchmark::DoNotOptimize(standings.dump()); });
}

void BM_TrackerSample(benchmark::State& state) {
    Race& r = race();
    run_against_period(state, 0.016, [&] { benchmark::DoNotOptimize(r.tracker.sample(r.shared)); });
}

void BM_Baseline_BridgeStandingsQuery(benchmark::State& state) {
    Race& r = race();
    run_against_period(state, 0.016,
                       [&] { benchmark::DoNotOptimize(shm::read_standings(*r.shared.sim_state, 0)); });
}

BENCHMARK(BM_DetectRunningSims)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_ListProcFolders)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SimBridgeRead, get_available_sims, "get_available_sims")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SimBridgeRead, get_session, "get_session")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SimBridgeRead, get_telemetry, "get_telemetry")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SimBridgeRead, get_extended_telemetry, "get_extended_telemetry")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SimBridgeRead, get_standings, "get_standings")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SimBridgeRead, get_extras, "get_extras")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Baseline_StandingsByNlohmann)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrackerSample)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Baseline_BridgeStandingsQuery)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
