#pragma once
// A child process for tests: the emulator in a process of its own, or a
// stand-in for a simulator's process under a chosen name.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace iracing_emulator {

class ChildProcess {
  public:
    // Starts `program` with `arguments` (the first is its argv[0], which need
    // not be the program's name) and the environment of this process. Its
    // standard input reads `input`, then ends; its other streams are ours.
    static std::expected<ChildProcess, std::string>
    start(const std::string& program, const std::vector<std::string>& arguments, std::string_view input = {});

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ~ChildProcess(); // terminate()

    pid_t pid() const { return m_pid; }

    // The exit status (128 + the signal for a killed process) once it ended
    // within `timeout`.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);

    // SIGTERM, then SIGKILL when it has not ended after two seconds; reaps it.
    void terminate();
    // SIGKILL at once, as a crash would end it; reaps it.
    void kill();

  private:
    explicit ChildProcess(pid_t pid) : m_pid(pid) {}

    pid_t m_pid = -1;
    std::optional<int> m_status;
};

// A process that shows in the process list as a simulator's, the way Wine
// shows a Windows program, without any simulator memory: `sleep` started
// through a link named `name`, so that its command name is the name, and
// `argument0` (the name itself when empty, or a Windows path) as its first
// argument. It sleeps a minute unless it is ended first; returns once the
// list shows it.
std::expected<ChildProcess, std::string> start_stand_in(const std::string& name, std::string argument0 = {});

} // namespace iracing_emulator
