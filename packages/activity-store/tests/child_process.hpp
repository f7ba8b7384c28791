#pragma once
// A program of the tests run as a child process, its standard output read
// line by line. The child is killed when the owner goes.

#include <chrono>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace activity_store::testing {

class ChildProcess {
  public:
    // Nothing when the program cannot be started.
    static std::optional<ChildProcess> start(const std::vector<std::string>& argv) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return std::nullopt;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::vector<char*> args;
        for (const auto& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        pid_t pid = 0;
        int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        if (spawned != 0) {
            close(out[0]);
            return std::nullopt;
        }
        return ChildProcess(pid, out[0]);
    }

    ChildProcess(ChildProcess&& other) noexcept
        : m_pid(std::exchange(other.m_pid, -1)), m_output(std::exchange(other.m_output, -1)),
          m_pending(std::move(other.m_pending)), m_lines(std::move(other.m_lines)),
          m_searched(other.m_searched) {}
    ChildProcess& operator=(ChildProcess&&) = delete;
    ~ChildProcess() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_output >= 0)
            close(m_output);
    }

    // Reads on until a line after the last one found contains `text`, and
    // answers it; nothing when the output ends or nothing comes within `limit`.
    std::optional<std::string> wait_for(std::string_view text,
                                        std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        auto give_up = std::chrono::steady_clock::now() + limit;
        for (;;) {
            for (; m_searched < m_lines.size(); ++m_searched)
                if (m_lines[m_searched].find(text) != std::string::npos)
                    return m_lines[m_searched++];
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                give_up - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !read_more(static_cast<int>(left.count())))
                return std::nullopt;
        }
    }

    pid_t pid() const { return m_pid; }

    // Every line read so far.
    const std::vector<std::string>& lines() const { return m_lines; }

    // Sends the signal and waits for the end; the exit status as waitpid gives it.
    int signal_and_wait(int signal) {
        kill(m_pid, signal);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        // Collect what the child wrote before it ended.
        while (read_more(0)) {
        }
        return status;
    }

  private:
    ChildProcess(pid_t pid, int output) : m_pid(pid), m_output(output) {}

    // False at the end of the output or when nothing came in time.
    bool read_more(int timeout_ms) {
        pollfd ready{m_output, POLLIN, 0};
        if (poll(&ready, 1, timeout_ms) <= 0)
            return false;
        char buffer[4096];
        ssize_t n = read(m_output, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        m_pending.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = m_pending.find('\n')) != std::string::npos;) {
            m_lines.push_back(m_pending.substr(0, end));
            m_pending.erase(0, end + 1);
        }
        return true;
    }

    pid_t m_pid;
    int m_output;
    std::string m_pending;
    std::vector<std::string> m_lines;
    std::size_t m_searched = 0;
};

} // namespace activity_store::testing
