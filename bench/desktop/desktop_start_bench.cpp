// Start of kerbwise to the first message of its page, next to the least
// WebKitGTK program loading a one-line page, both started afresh for every
// iteration in the same run, under the same conditions:
// - BM_KerbwiseColdStart: each program finds what an earlier start of it
//   left (kerbwise its data folder, the minimal window WebKit's default
//   one), as on every start but the first;
// - BM_KerbwiseFirstStart: both start with empty data, configuration and
//   runtime folders, as on the first start after installing.

#include "bench_display.hpp"
#include "support/leftover_daemons.hpp"
#include "test_support/temp_folder.hpp"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// Starts the program, waits until its output holds `marker`, ends it; the time to the marker.
double seconds_until(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
                     const std::string& marker) {
    std::vector<std::string> env_text;
    for (char** entry = environ; *entry; ++entry)
        env_text.emplace_back(*entry);
    env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> envp;
    for (auto& e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> arg_pointers;
    for (auto& a : args)
        arg_pointers.push_back(a.data());
    arg_pointers.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0)
        return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    auto start = std::chrono::steady_clock::now();
    pid_t child = -1;
    posix_spawn(&child, arg_pointers[0], &actions, nullptr, arg_pointers.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string seen;
    char buffer[4096];
    double elapsed = 0;
    while (true) {
        ssize_t got = ::read(out[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        seen.append(buffer, static_cast<std::size_t>(got));
        if (seen.find(marker) != std::string::npos) {
            elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            break;
        }
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(out[0]);
    return elapsed;
}

// The data, configuration and runtime folders of one start, under `home`.
std::vector<std::string> folders_under(const std::filesystem::path& home) {
    std::filesystem::create_directories(home / "runtime");
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    return {"XDG_DATA_HOME=" + (home / "data").string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
            "XDG_RUNTIME_DIR=" + (home / "runtime").string()};
}

double kerbwise_seconds(std::vector<std::string> env) {
    // The page starts the daemon that lies beside the program, detached: one
    // its start got to is known by this entry, and ended with it.
    static int starts = 0;
    const std::string start_entry = "KERBWISE_SHM_PREFIX=desktop-start-bench-" + std::to_string(::getpid()) +
                                    "-" + std::to_string(++starts) + "-";
    env.insert(env.end(), {"KERBWISE_LOG=desktop=debug", "NO_COLOR=1", start_entry});
    double seconds = seconds_until({KERBWISE_PROGRAM}, env, "Page of window main is ready");
    kerbwise::testing::end_daemons_with(start_entry);
    return seconds;
}

double minimal_seconds(const std::vector<std::string>& env) {
    return seconds_until({MINIMAL_WEBVIEW}, env, "ready");
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Each iteration starts the minimal window and then kerbwise, so that both
// meet the same load on the machine; the ratio is the median of the
// iterations' own ratios, which a drift of the machine's speed during the
// run moves least.
template <class Folders>
void measure(benchmark::State& state, Folders folders_of_start) {
    std::vector<double> minimal_times;
    std::vector<double> kerbwise_times;
    std::vector<double> ratios;
    for (auto _ : state) {
        double minimal = minimal_seconds(folders_of_start("minimal"));
        double seconds = kerbwise_seconds(folders_of_start("kerbwise"));
        state.SetIterationTime(seconds);
        minimal_times.push_back(minimal);
        kerbwise_times.push_back(seconds);
        if (minimal > 0)
            ratios.push_back(seconds / minimal);
    }
    state.counters["minimal_webkit_ms"] = median(minimal_times) * 1000;
    state.counters["kerbwise_ms"] = median(kerbwise_times) * 1000;
    if (!ratios.empty())
        state.counters["vs_minimal_webkit"] = median(ratios);
}

void BM_KerbwiseColdStart(benchmark::State& state) {
    test_support::TempFolder folder("kerbwise-bench");
    std::vector<std::string> kept = folders_under(folder.path());
    // What the first starts leave stays for the timed ones.
    (void)minimal_seconds({});
    (void)kerbwise_seconds(kept);
    measure(state, [&](std::string_view program) {
        return program == "kerbwise" ? kept : std::vector<std::string>{};
    });
}

void BM_KerbwiseFirstStart(benchmark::State& state) {
    std::deque<test_support::TempFolder> homes;
    measure(state,
            [&](std::string_view) { return folders_under(homes.emplace_back("kerbwise-bench").path()); });
}

BENCHMARK(BM_KerbwiseColdStart)->UseManualTime()->Iterations(21)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KerbwiseFirstStart)->UseManualTime()->Iterations(21)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    kerbwise::bench::BenchDisplay display;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
