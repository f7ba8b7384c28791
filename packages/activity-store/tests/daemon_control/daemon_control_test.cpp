// Daemon control with real processes: the lock-file probe, where the program
// is looked for, which process is the daemon, and the plugin's four daemon
// commands starting, watching and ending the daemon program.

#include "../db_fixture.hpp"
#include "activity_store/daemon_control/daemon_control.hpp"
#include "activity_store/plugin/activity_command_handler.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "iracing_emulator/object_prefix.hpp"
#include "test_support/child_process.hpp"
#include "test_support/eventually.hpp"
#include "test_support/scoped_env.hpp"

#include <asio/thread_pool.hpp>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace activity_store;
using namespace activity_store::daemon_control;
namespace fs = std::filesystem;

using test_support::eventually;
using test_support::ScopedEnv;

class ScopedWorkingFolder {
  public:
    explicit ScopedWorkingFolder(const fs::path& folder) : m_old(fs::current_path()) {
        fs::current_path(folder);
    }
    ~ScopedWorkingFolder() { fs::current_path(m_old); }
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

  private:
    fs::path m_old;
};

void write_file(const fs::path& path, std::string_view text,
                fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    fs::permissions(path, perms);
}

class DaemonControl : public activity_store::testing::DataHomeTest {
  protected:
    void SetUp() override {
        DataHomeTest::SetUp();
        fs::create_directories(m_home / "runtime", m_error);
        fs::permissions(m_home / "runtime", fs::perms::owner_all);
        m_runtime_dir.emplace("XDG_RUNTIME_DIR", (m_home / "runtime").string());
        // Only the daemons this test starts are in its process list.
        m_prefix.emplace();
        fs::create_directories(app_folder());
    }
    void TearDown() override {
        for (std::uint32_t pid : m_started)
            ::kill(static_cast<pid_t>(pid), SIGKILL);
        for (std::uint32_t pid : m_started)
            eventually([&] { return !is_live(pid); });
        m_handler.reset();
        m_pool.reset();
        m_prefix.reset();
        m_runtime_dir.reset();
        DataHomeTest::TearDown();
    }

    // The folder standing for the application's own: the daemon is found beside "kerbwise" there.
    fs::path app_folder() const { return m_home / "app"; }
    fs::path installed_daemon() const { return app_folder() / "telvane"; }
    void install_daemon() { fs::create_symlink(DAEMON_PROGRAM, installed_daemon()); }

    plugin::DaemonCommandOptions
    options(std::chrono::milliseconds settle = std::chrono::milliseconds(500)) const {
        plugin::DaemonCommandOptions daemon;
        daemon.search.own_executable = app_folder() / "kerbwise";
        daemon.settle_time = settle;
        return daemon;
    }

    // The plugin's handler; daemon control needs nothing of the store.
    const plugin::ActivityCommandHandler& handler(plugin::DaemonCommandOptions daemon) {
        m_pool.emplace(2);
        auto state = std::make_shared<plugin::ActivityStoreState>(
            plugin::ActivityStoreState{std::make_shared<plugin::StoreSlot>(),
                                       std::make_shared<plugin::CoordinatorSlot>(), AppKind::Kerbwise});
        m_handler.emplace(state, m_pool->get_executor(), std::move(daemon));
        return *m_handler;
    }

    base::CommandResult call(const plugin::ActivityCommandHandler& handler, std::string_view name) {
        auto answer = std::make_shared<std::promise<base::CommandResult>>();
        auto future = answer->get_future();
        handler.invoke_activity_command(name, nlohmann::json::object(),
                                        [answer](base::CommandResult result) { answer->set_value(result); });
        if (future.wait_for(test_support::busy_machine_budget) != std::future_status::ready)
            return base::refuse("no answer");
        auto result = future.get();
        if (result && result->starts_with("{")) {
            auto status = nlohmann::json::parse(*result);
            if (status["pid"].is_number())
                m_started.push_back(status["pid"]);
        }
        return result;
    }

    // Neither ended nor a zombie.
    static bool is_live(std::uint32_t pid) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(in, line);
        auto close = line.rfind(')');
        return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
    }

    static std::string status_json(bool running, std::optional<std::uint32_t> pid,
                                   std::optional<fs::path> path) {
        return base::json::to_json(
            DaemonStatus{running, pid, path ? std::optional(path->string()) : std::nullopt});
    }

    std::error_code m_error;
    std::optional<ScopedEnv> m_runtime_dir;
    std::optional<iracing_emulator::ScopedObjectPrefix> m_prefix;
    std::optional<asio::thread_pool> m_pool;
    std::optional<plugin::ActivityCommandHandler> m_handler;
    std::vector<std::uint32_t> m_started;
};

TEST_F(DaemonControl, TheProbeTriesTheLockAndLetsGo) {
    fs::path lock = daemon_lock_path();
    EXPECT_EQ(lock, m_home / "Orbel" / "telvane.lock");
    EXPECT_FALSE(is_daemon_running()); // never ran: no file
    EXPECT_FALSE(fs::exists(lock));

    // Left by a daemon that has ended: free, and left exactly as it was.
    write_file(lock, "");
    auto written = fs::last_write_time(lock);
    EXPECT_FALSE(is_daemon_running());
    EXPECT_EQ(fs::file_size(lock), 0u);
    EXPECT_EQ(fs::last_write_time(lock), written);

    int holder = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_TRUE(is_daemon_running());
    // The probe's own try was let go at once: the holder can take it again.
    ::close(holder);
    EXPECT_FALSE(is_daemon_running());
    holder = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    ::close(holder);

    // A FIFO of that name does not hold the probe up.
    fs::remove(lock);
    ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
    EXPECT_FALSE(is_daemon_running());
}

TEST_F(DaemonControl, TheProgramIsLookedForBesideTheApplicationThenInTheBuildTreeThenOnThePath) {
    const fs::path tree = m_home / "build";
    const fs::path tree_daemon = tree / daemon_build_folder / "telvane";
    const fs::path on_path = m_home / "path";
    fs::create_directories(tree / "app" / "src");
    fs::create_directories(on_path);
    ScopedEnv path_variable("PATH", on_path.string());
    ScopedEnv tree_variable("KERBWISE_APP_SRC_DIR", std::nullopt);
    ScopedWorkingFolder working(tree / "app");
    DaemonSearch installed{app_folder() / "kerbwise", false};
    DaemonSearch development{app_folder() / "kerbwise", true};

    EXPECT_EQ(find_daemon_binary(installed), std::nullopt);
    EXPECT_EQ(find_daemon_binary(development), std::nullopt);

    // The path: the first executable file; a relative folder only in development builds.
    write_file(on_path / "telvane", "", fs::perms::owner_read);
    write_file(m_home / "path2" / "telvane", "#!/bin/sh\n", fs::perms::owner_all);
    write_file(tree / "app" / "relative" / "telvane", "#!/bin/sh\n", fs::perms::owner_all);
    {
        ScopedEnv path("PATH", "relative:" + on_path.string() + ":" + (m_home / "path2").string());
        EXPECT_EQ(find_daemon_binary(installed), m_home / "path2" / "telvane");
        EXPECT_EQ(find_daemon_binary(development), fs::path("relative") / "telvane");
    }

    // The build tree, development builds only: named by the variable, or seen
    // from the application's build folder (answered in canonical form).
    write_file(tree_daemon, "#!/bin/sh\n", fs::perms::owner_all);
    {
        ScopedEnv variable("KERBWISE_APP_SRC_DIR", (m_home / "other" / "app" / "src").string());
        write_file(m_home / "other" / daemon_build_folder / "telvane", "", fs::perms::owner_all);
        ScopedWorkingFolder elsewhere(m_home);
        EXPECT_EQ(find_daemon_binary(development), m_home / "other" / daemon_build_folder / "telvane");
        EXPECT_EQ(find_daemon_binary(installed), std::nullopt);
    }
    EXPECT_EQ(find_daemon_binary(development), fs::canonical(tree_daemon));
    EXPECT_EQ(find_daemon_binary(installed), std::nullopt);

    // Beside the application, first of all: "telvane.exe" before "telvane",
    // and whatever the entry is.
    fs::create_directories(app_folder() / "telvane");
    EXPECT_EQ(find_daemon_binary(installed), app_folder() / "telvane");
    write_file(app_folder() / "telvane.exe", "");
    EXPECT_EQ(find_daemon_binary(development), app_folder() / "telvane.exe");
    EXPECT_EQ(daemon_status(installed),
              (DaemonStatus{false, std::nullopt, (app_folder() / "telvane.exe").string()}));
}

TEST_F(DaemonControl, ThePidIsTheLowestOfThisUsersLiveDaemonProcesses) {
    EXPECT_EQ(find_daemon_pid(), std::nullopt);
    // Two programs named telvane that do not take the lock, and one that
    // ended without being waited for.
    fs::copy_file("/bin/sleep", app_folder() / "telvane");
    fs::copy_file("/bin/true", app_folder() / "telvane.exe");
    auto start = [&](const fs::path& program, std::vector<std::string> args) {
        args.insert(args.begin(), program.string());
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
        return pid;
    };
    pid_t ended = start(app_folder() / "telvane.exe", {});
    EXPECT_TRUE(eventually([&] { return !is_live(ended); })); // a zombie now
    EXPECT_EQ(find_daemon_pid(), std::nullopt);
    pid_t first = start(app_folder() / "telvane", {"30"});
    pid_t second = start(app_folder() / "telvane", {"30"});
    m_started = {static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(second)};
    EXPECT_TRUE(eventually([&] { return find_daemon_pid().has_value(); }));
    EXPECT_EQ(find_daemon_pid(), static_cast<std::uint32_t>(std::min(first, second)));
    // Neither holds the lock: stopping ends the first all the same.
    EXPECT_EQ(call(handler(options(std::chrono::milliseconds(10))), "daemon_stop"), "null");
    EXPECT_TRUE(
        eventually([&] { return find_daemon_pid() == static_cast<std::uint32_t>(std::max(first, second)); }));
    for (pid_t pid : {ended, first, second})
        waitpid(pid, nullptr, WNOHANG);
}

TEST_F(DaemonControl, SpawnWatchStop) {
    install_daemon();
    const auto& daemon = handler(options());
    EXPECT_EQ(call(daemon, "daemon_is_running"), "false");
    EXPECT_EQ(call(daemon, "daemon_get_status"), status_json(false, std::nullopt, installed_daemon()));
    EXPECT_EQ(call(daemon, "daemon_stop"), "null"); // nothing to stop

    base::log::Capture capture("trace");
    auto spawned = call(daemon, "daemon_spawn");
    ASSERT_TRUE(spawned) << spawned.error();
    ASSERT_EQ(m_started.size(), 1u);
    std::uint32_t pid = m_started.front();
    // A daemon held up past the settle time by a busy machine is answered
    // as not running yet; it takes its lock all the same.
    EXPECT_TRUE(*spawned == status_json(true, pid, installed_daemon()) ||
                *spawned == status_json(false, pid, installed_daemon()))
        << *spawned;
    EXPECT_EQ(
        capture.messages("activity_store::plugin", base::log::Level::Info),
        (std::vector<std::string>{"Spawning daemon from: " + base::text::quoted(installed_daemon().string()),
                                  "Daemon spawned with PID: " + std::to_string(pid)}));
    EXPECT_TRUE(eventually([&] { return call(daemon, "daemon_is_running") == "true"; }));
    EXPECT_EQ(call(daemon, "daemon_get_status"), status_json(true, pid, installed_daemon()));

    // Running already: nothing started, nothing logged.
    EXPECT_EQ(call(daemon, "daemon_spawn"), status_json(true, pid, installed_daemon()));
    EXPECT_EQ(capture.messages("activity_store::plugin", base::log::Level::Info).size(), 2u);

    EXPECT_EQ(call(daemon, "daemon_stop"), "null");
    EXPECT_TRUE(eventually([&] { return !is_live(pid); }));
    EXPECT_EQ(call(daemon, "daemon_get_status"), status_json(false, std::nullopt, installed_daemon()));
    // Its lock file stays, no longer locked.
    EXPECT_TRUE(fs::exists(daemon_lock_path()));
}

TEST_F(DaemonControl, SpawnFailures) {
    const auto& daemon = handler(options(std::chrono::milliseconds(20)));
    ScopedEnv path("PATH", (m_home / "nothing").string());
    base::log::Capture capture("trace");
    EXPECT_EQ(call(daemon, "daemon_spawn"), base::refuse("Daemon executable not found"));
    EXPECT_TRUE(capture.messages("activity_store::plugin", base::log::Level::Info).empty());

    fs::create_directories(installed_daemon());
    EXPECT_EQ(call(daemon, "daemon_spawn"),
              base::refuse("Failed to spawn daemon: Permission denied (os error 13)"));
    EXPECT_EQ(
        capture.messages("activity_store::plugin", base::log::Level::Info),
        std::vector<std::string>{"Spawning daemon from: " + base::text::quoted(installed_daemon().string())});
    // Either refusal is a warning the driver sees in the log.
    EXPECT_EQ(capture.messages("activity_store::plugin", base::log::Level::Warn),
              (std::vector<std::string>{"The telemetry daemon cannot be started: Daemon executable not found",
                                        "The telemetry daemon cannot be started: Failed to spawn daemon: "
                                        "Permission denied (os error 13)"}));
    fs::remove(installed_daemon());

    // A program that has not taken the lock by the time the answer is due.
    write_file(installed_daemon(), "#!/bin/sh\nexec sleep 30\n", fs::perms::owner_all);
    auto late = call(daemon, "daemon_spawn");
    ASSERT_EQ(m_started.size(), 1u);
    EXPECT_EQ(late, status_json(false, m_started.front(), installed_daemon()));
}

// The application ends right after starting the daemon: the daemon goes on,
// in a session of its own, with none of the application's descriptors.
TEST_F(DaemonControl, TheDaemonOutlivesTheApplicationAndHoldsNoneOfItsDescriptors) {
    install_daemon();
    fs::path marker = m_home / "held-by-the-application";
    write_file(marker, "x");
    auto spawner =
        test_support::ChildProcess::start({DAEMON_SPAWNER, app_folder().string(), marker.string()});
    ASSERT_TRUE(spawner);
    auto answer = spawner->wait_for("running");
    ASSERT_TRUE(answer);
    EXPECT_EQ(spawner->signal_and_wait(0), 0);
    auto status = nlohmann::json::parse(*answer);
    EXPECT_TRUE(status["running"].is_boolean()) << *answer; // false for a daemon held up past the settle time
    std::uint32_t pid = status["pid"];
    m_started.push_back(pid);

    EXPECT_TRUE(is_live(pid));
    EXPECT_TRUE(eventually([] { return is_daemon_running(); }));
    EXPECT_EQ(::getsid(static_cast<pid_t>(pid)), static_cast<pid_t>(pid));
    fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    for (int fd : {0, 1, 2})
        EXPECT_EQ(fs::read_symlink(fds / std::to_string(fd)), "/dev/null") << fd;
    for (const auto& entry : fs::directory_iterator(fds))
        EXPECT_NE(fs::read_symlink(entry.path(), m_error), marker) << entry.path();

    EXPECT_EQ(call(handler(options()), "daemon_stop"), "null");
    EXPECT_TRUE(eventually([&] { return !is_live(pid); }));
    EXPECT_FALSE(is_daemon_running());
}

} // namespace
