#pragma once
// The real `telvane` started as a child process, with data and runtime
// folders of its own and shared-memory names of its own, its log lines read
// from its standard output.

#include "iracing_emulator/object_prefix.hpp"
#include "pipe_client/pipe_client.hpp"
#include "test_support/child_process.hpp"
#include "test_support/scoped_env.hpp"
#include "test_support/temp_folder.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <list>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace telvane::testing {

namespace fs = std::filesystem;
using test_support::ChildProcess;

inline constexpr std::string_view ready_line = "Waiting for simulator connection...";

class TelvaneTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_folder.emplace("kwtest-telvane");
        m_root = m_folder->path();
        fs::create_directories(data_home());
        fs::create_directory(runtime_dir());
        fs::permissions(runtime_dir(), fs::perms::owner_all);
        m_variables.emplace_back("XDG_DATA_HOME", data_home().string());
        m_variables.emplace_back("XDG_RUNTIME_DIR", runtime_dir().string());
        m_variables.emplace_back("KERBWISE_LOG", std::nullopt); // the daemon's own default filter
        m_variables.emplace_back("NO_COLOR", "1");
        m_prefix.emplace();
    }

    void TearDown() override {
        m_prefix.reset();
        m_variables.clear();
        m_folder.reset();
    }

    fs::path data_home() const { return m_root / "data"; }
    fs::path runtime_dir() const { return m_root / "run"; }
    fs::path orbel() const { return data_home() / "Orbel"; }
    fs::path socket_path() const { return runtime_dir() / "orbel-telvane"; }
    fs::path db_path() const { return orbel() / "activities.db"; }
    fs::path lock_path() const { return orbel() / "telvane.lock"; }

    static ChildProcess start_telvane() {
        auto child = ChildProcess::start({TELVANE_PATH});
        if (!child) {
            ADD_FAILURE() << "cannot start " << child.error();
            std::abort();
        }
        return std::move(*child);
    }

    // A daemon that has finished its start-up.
    static ChildProcess running_telvane() {
        ChildProcess daemon = start_telvane();
        EXPECT_TRUE(daemon.wait_for(ready_line)) << joined(daemon.lines());
        return daemon;
    }

    // The exit code of a daemon sent `signal` (0: one that ends by itself).
    static int stop(ChildProcess& daemon, int signal = SIGINT) {
        int status = daemon.signal_and_wait(signal);
        EXPECT_TRUE(WIFEXITED(status)) << "status " << status << "\n" << joined(daemon.lines());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pipe_client::PipeClient connect() const {
        auto client = pipe_client::PipeClient::connect(socket_path());
        if (!client) {
            ADD_FAILURE() << client.error();
            std::abort();
        }
        return std::move(*client);
    }

    // What the desktop application's probe finds: the lock tried through a
    // descriptor opened read-only.
    bool lock_is_held() const {
        int fd = ::open(lock_path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        ::close(fd);
        return held;
    }

    // The log lines' messages ("INFO telvane: Daemon stopped" gives "Daemon stopped").
    static std::vector<std::string> messages(const ChildProcess& daemon,
                                             std::string_view target = "telvane") {
        std::vector<std::string> out;
        std::string marker = std::string(" ") + std::string(target) + ": ";
        for (const auto& line : daemon.lines())
            if (auto at = line.find(marker); at != std::string::npos)
                out.push_back(line.substr(at + marker.size()));
        return out;
    }

    static std::string joined(const std::vector<std::string>& lines) {
        std::string out;
        for (const auto& line : lines)
            out += line + "\n";
        return out;
    }

  private:
    std::optional<test_support::TempFolder> m_folder;
    fs::path m_root;
    std::list<test_support::ScopedEnv> m_variables;
    std::optional<iracing_emulator::ScopedObjectPrefix> m_prefix;
};

} // namespace telvane::testing
