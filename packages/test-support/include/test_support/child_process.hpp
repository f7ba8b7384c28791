#pragma once
// Test support: a program run as a child process, ended with the object (a
// polite SIGTERM, then SIGKILL). Its standard output is kept in a file the
// test reads back (an anonymous one, or a log file the test names), so a
// child that writes much never blocks on a reader that does not read.

#include "test_support/busy_machine_budget.hpp"

#include <chrono>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace test_support {

using Environment = std::map<std::string, std::string>;

// This process's environment, to change for a child.
Environment current_environment();

enum class Output {
    captured,  // standard output read back (`output`, `lines`, `wait_for`); errors go to this process's
    inherited, // both to this process's own
};

struct ChildOptions {
    // The program to run when argv[0] is not it (a process may show under any
    // first argument); looked up on PATH when it names no folder.
    std::string program{};
    std::optional<Environment> environment{}; // this process's when not given
    std::filesystem::path working_folder{};   // this process's when empty
    // Given on standard input, which then ends; this process's input when not given.
    std::optional<std::string> input{};
    Output output = Output::captured;
    // When set, standard output and error both go to this file and are read back from it.
    std::filesystem::path log_file{};
};

class ChildProcess {
  public:
    // The error says why the program could not be started.
    static std::expected<ChildProcess, std::string> start(std::vector<std::string> argv,
                                                          const ChildOptions& options = {});

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ~ChildProcess(); // terminate()
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    bool running();

    // The exit code (128 + the signal for a killed process) once it ended
    // within `timeout`.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);
    // Sends `signal` (0: none, for a child that ends by itself) and waits for
    // the end; the status as waitpid gives it.
    int signal_and_wait(int signal);
    // SIGTERM, then SIGKILL when it has not ended after five seconds; reaps it.
    void terminate();
    // SIGKILL at once, as a crash would end it; reaps it.
    void kill();

    // Everything the child wrote so far.
    std::string output() const;
    // Every complete line the child wrote so far.
    const std::vector<std::string>& lines() const;
    // Reads on until a line after the last one found contains `text`, and
    // answers it; nothing when the child ends or nothing comes within `limit`.
    std::optional<std::string> wait_for(std::string_view text,
                                        std::chrono::milliseconds limit = busy_machine_budget);

  private:
    ChildProcess(pid_t pid, int output) : m_pid(pid), m_output(output) {}
    bool reaped(int options);
    void read_output() const;

    pid_t m_pid = -1;
    std::optional<int> m_status; // as waitpid gives it
    int m_output = -1;           // the file the output goes to, or -1
    mutable std::string m_text;
    mutable std::size_t m_line_start = 0;
    mutable std::vector<std::string> m_lines;
    std::size_t m_searched = 0;
};

// The standard output of a shell command line, once it has ended.
std::string run_and_read(const std::string& command);

} // namespace test_support
