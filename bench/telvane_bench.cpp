// The daemon as a running program.
//
// GetStatus round trips per second over its socket, against the same frames
// bounced by a bare echo server on a socket of the same kind, through the
// same client. The two are timed in alternating blocks, so that both see the
// same load of the machine ("ratio": the daemon's rate over the echo's). On a
// busy machine the rates follow the scheduler more than the programs, so the
// CPU time each server spends per round trip is given beside them.
//
// Its CPU time while recording from the emulator at 60 Hz, and while idle
// with no simulator, each over `window`, from the kernel's nanosecond count
// of every thread ("core_pct": the share of one core), beside the same
// count for a bare thread that wakes at 60 Hz for the same time (the least
// any 60 Hz reader costs on this machine).

#include "activity_store/ipc/frame.hpp"
#include "iracing_emulator/emulator_process.hpp"
#include "pipe_client/pipe_client.hpp"
#include "platform/local_socket.hpp"
#include "test_support/temp_folder.hpp"

#include <array>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto window = 15s;
constexpr std::string_view get_status = R"({"type":"GetStatus"})";
constexpr int block = 100; // round trips of one kind before the other's turn

// Temporary data and runtime folders and simulator objects of this run, set
// before any child starts, so the daemon and the emulator meet.
class Scope {
  public:
    Scope() {
        fs::create_directories(m_root / "data");
        fs::create_directory(m_root / "run");
        fs::permissions(m_root / "run", fs::perms::owner_all);
        ::setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (m_root / "run").c_str(), 1);
        ::setenv("KERBWISE_SHM_PREFIX", ("kwbench-" + std::to_string(::getpid()) + "-").c_str(), 1);
        ::setenv("KERBWISE_LOG", "error", 1);
    }
    const fs::path& root() const { return m_root; }

  private:
    test_support::TempFolder m_folder{"kwbench-telvane"};
    const fs::path& m_root = m_folder.path();
};

// A daemon of its own in the scope, with a client connected.
class Daemon {
  public:
    explicit Daemon(const Scope& scope) {
        auto child = test_support::ChildProcess::start(
            {"telvane"}, {.program = TELVANE_PATH, .input = "", .output = test_support::Output::inherited});
        if (!child)
            std::abort();
        m_process.emplace(std::move(*child));
        for (int i = 0; i < 500 && !m_client; ++i) {
            if (auto client = pipe_client::PipeClient::connect(scope.root() / "run" / "orbel-telvane"))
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
    }

    pipe_client::PipeClient& client() { return *m_client; }
    pid_t pid() const { return m_process->pid(); }

    // Waits until the status shows `text` (for instance a current session).
    bool wait_for_status(std::string_view text, std::chrono::seconds limit) {
        for (auto give_up = Clock::now() + limit; Clock::now() < give_up; std::this_thread::sleep_for(50ms)) {
            auto status = client().request(get_status);
            if (status && status->find(text) != std::string::npos)
                return true;
        }
        return false;
    }

  private:
    std::optional<test_support::ChildProcess> m_process;
    std::optional<pipe_client::PipeClient> m_client;
};

// Answers every frame of its one client with `answer`, as fast as the
// socket allows.
class EchoServer {
  public:
    EchoServer(const fs::path& path, std::string answer) : m_path(path), m_answer(std::move(answer)) {
        auto listener = platform::listen_local_socket(path);
        if (!listener)
            std::abort();
        m_listener = std::move(*listener);
        m_thread = std::jthread([this] { serve(); });
    }
    ~EchoServer() {
        ::shutdown(m_listener.get(), SHUT_RDWR);
        if (m_connection)
            ::shutdown(m_connection.get(), SHUT_RDWR);
    }
    const fs::path& path() const { return m_path; }
    // Once it has begun serving.
    pid_t thread_id() const {
        while (m_thread_id.load() == 0)
            std::this_thread::yield();
        return m_thread_id.load();
    }

  private:
    void serve() {
        m_thread_id = ::gettid();
        m_connection = platform::UniqueFd(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        std::array<std::uint8_t, activity_store::ipc::frame_header_size> header{};
        std::string body;
        while (::recv(m_connection.get(), header.data(), header.size(), MSG_WAITALL) ==
               static_cast<ssize_t>(header.size())) {
            body.resize(activity_store::ipc::frame_length(header));
            if (::recv(m_connection.get(), body.data(), body.size(), MSG_WAITALL) !=
                static_cast<ssize_t>(body.size()))
                break;
            ::send(m_connection.get(), m_answer.data(), m_answer.size(), MSG_NOSIGNAL);
        }
    }

    fs::path m_path;
    std::string m_answer;
    platform::UniqueFd m_listener;
    platform::UniqueFd m_connection;
    std::atomic<pid_t> m_thread_id{0};
    std::jthread m_thread;
};

// Nanoseconds on a CPU of every thread of `pid`, as the scheduler counts them.
double thread_cpu_seconds(const fs::path& schedstat) {
    std::ifstream in(schedstat);
    std::uint64_t on_cpu = 0;
    in >> on_cpu;
    return static_cast<double>(on_cpu) / 1e9;
}

double cpu_seconds(pid_t pid) {
    double total = 0.0;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
        total += thread_cpu_seconds(task.path() / "schedstat");
    return total;
}

void BM_GetStatusRoundTrip(benchmark::State& state) {
    Scope scope;
    Daemon daemon(scope);
    auto sample = daemon.client().request(get_status);
    if (!sample) {
        state.SkipWithError(sample.error().c_str());
        return;
    }
    EchoServer echo(scope.root() / "echo", activity_store::ipc::encode_frame(*sample));
    auto echo_client = pipe_client::PipeClient::connect(echo.path());
    if (!echo_client) {
        state.SkipWithError(echo_client.error().c_str());
        return;
    }
    auto time_block = [&](pipe_client::PipeClient& client) {
        auto start = Clock::now();
        for (int i = 0; i < block; ++i) {
            auto answer = client.request(get_status);
            if (!answer)
                state.SkipWithError(answer.error().c_str());
            benchmark::DoNotOptimize(answer);
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    double daemon_s = 0.0, echo_s = 0.0, daemon_cpu_s = 0.0, echo_cpu_s = 0.0;
    const std::string echo_thread = "/proc/self/task/" + std::to_string(echo.thread_id()) + "/schedstat";
    for (auto _ : state) {
        double cpu = cpu_seconds(daemon.pid());
        daemon_s += time_block(daemon.client());
        daemon_cpu_s += cpu_seconds(daemon.pid()) - cpu;
        cpu = thread_cpu_seconds(echo_thread);
        echo_s += time_block(*echo_client);
        echo_cpu_s += thread_cpu_seconds(echo_thread) - cpu;
    }
    double trips = static_cast<double>(state.iterations()) * block;
    state.counters["round_trips_per_s"] = trips / daemon_s;
    state.counters["echo_round_trips_per_s"] = trips / echo_s;
    state.counters["ratio"] = echo_s / daemon_s;
    state.counters["cpu_us_per_trip"] = daemon_cpu_s * 1e6 / trips;
    state.counters["echo_cpu_us_per_trip"] = echo_cpu_s * 1e6 / trips;
}
BENCHMARK(BM_GetStatusRoundTrip)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMillisecond);

void report_cpu(benchmark::State& state, pid_t pid) {
    for (auto _ : state) {
        double before = cpu_seconds(pid);
        std::this_thread::sleep_for(window);
        double used = cpu_seconds(pid) - before;
        state.counters["core_pct"] = 100.0 * used / std::chrono::duration<double>(window).count();
    }
}

void BM_CpuRecordingAt60Hz(benchmark::State& state) {
    Scope scope;
    auto emulator = iracing_emulator::start_emulator_process(
        "session track=Spa-Francorchamps name=RACE\npace lap=92.5 wall=20s\nhold\n",
        {"--quiet", "--rate", "60"});
    if (!emulator) {
        state.SkipWithError(emulator.error().c_str());
        return;
    }
    Daemon daemon(scope);
    if (!daemon.wait_for_status(R"("current_session":"sess_iracing_)", 20s)) {
        state.SkipWithError("the daemon did not start recording");
        return;
    }
    report_cpu(state, daemon.pid());
}
BENCHMARK(BM_CpuRecordingAt60Hz)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_CpuIdle(benchmark::State& state) {
    Scope scope;
    Daemon daemon(scope);
    report_cpu(state, daemon.pid());
}
BENCHMARK(BM_CpuIdle)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// Baseline: a thread of this process that only wakes at 60 Hz.
void BM_CpuBareWakeupsAt60Hz(benchmark::State& state) {
    std::jthread ticker([](std::stop_token stop) {
        auto next = Clock::now();
        while (!stop.stop_requested()) {
            next += std::chrono::microseconds(16667);
            std::this_thread::sleep_until(next);
        }
    });
    report_cpu(state, ::getpid());
}
BENCHMARK(BM_CpuBareWakeupsAt60Hz)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
