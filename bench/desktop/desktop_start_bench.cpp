// Cold start of kerbwise to the first message of its page, next to the
// least WebKitGTK program loading a one-line page, both started afresh for
// every iteration in the same run.

#include "bench_display.hpp"
#include "test_support/temp_folder.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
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

double kerbwise_seconds() {
    test_support::TempFolder folder("kerbwise-bench");
    const std::filesystem::path& home = folder.path();
    std::filesystem::create_directories(home / "runtime");
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    double seconds = seconds_until(
        {KERBWISE_PROGRAM},
        {"XDG_DATA_HOME=" + (home / "data").string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
         "XDG_RUNTIME_DIR=" + (home / "runtime").string(), "KERBWISE_LOG=desktop=debug", "NO_COLOR=1"},
        "Page of window main is ready");
    return seconds;
}

// Each iteration starts the minimal window and then kerbwise, so that both
// meet the same load on the machine; the ratio is of the two sums.
void BM_KerbwiseColdStart(benchmark::State& state) {
    double minimal_total = 0;
    double kerbwise_total = 0;
    for (auto _ : state) {
        minimal_total += seconds_until({MINIMAL_WEBVIEW}, {}, "ready");
        double seconds = kerbwise_seconds();
        state.SetIterationTime(seconds);
        kerbwise_total += seconds;
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["minimal_webkit_ms"] = minimal_total / iterations * 1000;
    if (minimal_total > 0)
        state.counters["vs_minimal_webkit"] = kerbwise_total / minimal_total;
}

BENCHMARK(BM_KerbwiseColdStart)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    kerbwise::bench::BenchDisplay display;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
