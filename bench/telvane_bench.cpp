// The daemon as a running program.
//
// GetStatus round trips per second over its socket, against the same frames
// bounced by a bare echo server on a socket pair (the transport's own cost).
//
// Its CPU time per minute of recording while connected to the emulator at
// 60 Hz, against the same daemon idle with no simulator; each measured over
// `window` and scaled to a minute ("cpu_s_per_min", and "core_pct": the share
// of one core).

#include "activity_store/ipc/frame.hpp"
#include "iracing_emulator/child_process.hpp"
#include "iracing_emulator/emulator_process.hpp"
#include "pipe_client/pipe_client.hpp"

#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto window = 15s;

// A daemon of its own: temporary data and runtime folders, its own
// simulator objects, quiet logs.
class Daemon {
  public:
    Daemon() {
        std::string pattern = (fs::temp_directory_path() / "kwbench-telvane-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        m_root = pattern;
        fs::create_directories(m_root / "data");
        fs::create_directory(m_root / "run");
        fs::permissions(m_root / "run", fs::perms::owner_all);
        ::setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (m_root / "run").c_str(), 1);
        ::setenv("KERBWISE_SHM_PREFIX", ("kwbench-" + std::to_string(::getpid()) + "-").c_str(), 1);
        ::setenv("KERBWISE_LOG", "error", 1);
        auto child = iracing_emulator::ChildProcess::start(TELVANE_PATH, {"telvane"});
        if (!child)
            std::abort();
        m_process.emplace(std::move(*child));
        for (int i = 0; i < 500 && !m_client; ++i) {
            if (auto client = pipe_client::PipeClient::connect(m_root / "run" / "orbel-telvane"))
                m_client.emplace(std::move(*client));
            else
                std::this_thread::sleep_for(10ms);
        }
        if (!m_client)
            std::abort();
    }
    ~Daemon() {
        m_client.reset();
        m_process.reset(); // SIGTERM, reaped
        fs::remove_all(m_root);
    }

    pipe_client::PipeClient& client() { return *m_client; }
    pid_t pid() const { return m_process->pid(); }

    // Waits until the status shows `text` (for instance a current session).
    bool wait_for_status(std::string_view text, std::chrono::seconds limit) {
        for (auto give_up = std::chrono::steady_clock::now() + limit;
             std::chrono::steady_clock::now() < give_up; std::this_thread::sleep_for(50ms)) {
            auto status = client().request(R"({"type":"GetStatus"})");
            if (status && status->find(text) != std::string::npos)
                return true;
        }
        return false;
    }

  private:
    fs::path m_root;
    std::optional<iracing_emulator::ChildProcess> m_process;
    std::optional<pipe_client::PipeClient> m_client;
};

// User plus system time of a process, from /proc/<pid>/stat.
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::stoull(field);
        if (i == 15)
            stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

void report_cpu(benchmark::State& state, pid_t pid) {
    for (auto _ : state) {
        double before = cpu_seconds(pid);
        std::this_thread::sleep_for(window);
        double used = cpu_seconds(pid) - before;
        double per_minute = used * 60.0 / std::chrono::duration<double>(window).count();
        state.counters["cpu_s_per_min"] = per_minute;
        state.counters["core_pct"] = 100.0 * per_minute / 60.0;
    }
}

void BM_GetStatusRoundTrip(benchmark::State& state) {
    Daemon daemon;
    for (auto _ : state) {
        auto status = daemon.client().request(R"({"type":"GetStatus"})");
        if (!status)
            state.SkipWithError(status.error().c_str());
        benchmark::DoNotOptimize(status);
    }
    state.counters["round_trips_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GetStatusRoundTrip)->UseRealTime();

// Baseline: frames of the same sizes bounced by a bare echo thread.
void BM_BareSocketRoundTrip(benchmark::State& state) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    const std::string request = activity_store::ipc::encode_frame(R"({"type":"GetStatus"})");
    const std::string answer = activity_store::ipc::encode_frame(std::string(230, 'x'));
    std::jthread echo([&] {
        std::string buffer(request.size(), '\0');
        while (::recv(pair[1], buffer.data(), buffer.size(), MSG_WAITALL) ==
               static_cast<ssize_t>(buffer.size()))
            ::send(pair[1], answer.data(), answer.size(), MSG_NOSIGNAL);
    });
    std::string received(answer.size(), '\0');
    for (auto _ : state) {
        ::send(pair[0], request.data(), request.size(), MSG_NOSIGNAL);
        ::recv(pair[0], received.data(), received.size(), MSG_WAITALL);
    }
    ::shutdown(pair[0], SHUT_RDWR);
    ::close(pair[0]);
    echo.join();
    ::close(pair[1]);
    state.counters["round_trips_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareSocketRoundTrip)->UseRealTime();

void BM_CpuRecordingAt60Hz(benchmark::State& state) {
    auto emulator = iracing_emulator::start_emulator_process(
        "session track=Spa-Francorchamps name=RACE\npace lap=92.5 wall=20s\nhold\n",
        {"--quiet", "--rate", "60"});
    if (!emulator) {
        state.SkipWithError(emulator.error().c_str());
        return;
    }
    Daemon daemon;
    if (!daemon.wait_for_status(R"("current_session":"sess_iracing_)", 20s)) {
        state.SkipWithError("the daemon did not start recording");
        return;
    }
    report_cpu(state, daemon.pid());
}
BENCHMARK(BM_CpuRecordingAt60Hz)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// Baseline: the same daemon with no simulator running.
void BM_CpuIdle(benchmark::State& state) {
    Daemon daemon;
    report_cpu(state, daemon.pid());
}
BENCHMARK(BM_CpuIdle)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
