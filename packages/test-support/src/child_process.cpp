/*
 * Spawns a program with its output going to a file, then follows it by pid until its end has been
 * collected. start() opens the file and the input pipe, spawns and feeds the input. From then on
 * whatever waits for the child goes through reaped(), which keeps the status the first time
 * waitpid gives it, and no signal is sent once it is kept. The readers go through read_output(),
 * which takes in only new bytes; wait_for() searches the lines on from where it last stopped. None
 * of this state is locked, so one object belongs to one thread at a time.
 */
#include "test_support/child_process.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace test_support {
namespace {

std::string error_text(std::string_view what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

// Where the output goes: a log file the test named, or an anonymous file.
// Both ends share one open file, whose offset only the child moves: the
// test reads with pread at its own.
int open_output(const ChildOptions& options) {
    // A named log file wins over `output`: even with Output::inherited the child then writes to
    // the file. It is opened here, in this process, so a relative name does not follow
    // `working_folder`.
    if (!options.log_file.empty())
        return ::open(options.log_file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (options.output == Output::captured)
        return ::memfd_create("child-output", MFD_CLOEXEC);
    return -1;
}

// Writes all of `input` and closes the pipe; a child that exits without
// reading ends the writing, not this process.
void feed(int pipe_end, std::string_view input) {
    ::signal(SIGPIPE, SIG_IGN);
    for (std::size_t written = 0; written < input.size();) {
        ssize_t n = ::write(pipe_end, input.data() + written, input.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        // With SIGPIPE ignored, a reader that has gone shows as a failed write (EPIPE) and ends
        // the loop.
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    ::close(pipe_end);
}

// Follows the shell's convention: a child that exits with 3 gives 3, one ended by SIGKILL (9)
// gives 128 + 9 = 137.
int exit_code(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

Environment current_environment() {
    Environment env;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text = *entry;
        // Split at the first '=', so "A=b=c" gives A the value "b=c"; an entry without one is left
        // out.
        if (auto equals = text.find('='); equals != std::string_view::npos)
            env[std::string(text.substr(0, equals))] = std::string(text.substr(equals + 1));
    }
    return env;
}

std::expected<ChildProcess, std::string> ChildProcess::start(std::vector<std::string> argv,
                                                             const ChildOptions& options) {
    if (argv.empty())
        return std::unexpected(std::string("no program to start"));
    int output = open_output(options);
    // -1 is a failure only where a file was wanted; for inherited output without a log it means
    // there is nothing to redirect.
    if (output < 0 && (options.output == Output::captured || !options.log_file.empty()))
        return std::unexpected(error_text("output file", errno));
    int input[2] = {-1, -1};
    if (options.input && ::pipe2(input, O_CLOEXEC) != 0) {
        // Saved first, as close may change errno.
        int error = errno;
        if (output >= 0)
            ::close(output);
        return std::unexpected(error_text("pipe", error));
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!options.working_folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.working_folder.c_str());
    // The copies made by dup2 stay open across exec, while the originals, all opened
    // close-on-exec, do not reach the program.
    if (input[0] >= 0)
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    if (output >= 0)
        posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    if (!options.log_file.empty())
        posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);

    std::vector<char*> args;
    for (auto& arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    std::vector<std::string> env_text;
    std::vector<char*> envp;
    if (options.environment) {
        for (const auto& [name, value] : *options.environment)
            env_text.push_back(name + "=" + value);
        // Pointers are taken only once every string is in place: a push_back that reallocates
        // `env_text` would leave earlier ones dangling.
        for (auto& entry : env_text)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
    }
    const std::string& program = options.program.empty() ? argv.front() : options.program;
    pid_t pid = -1;
    // The error is the return value here, not errno.
    int error = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, args.data(),
                               options.environment ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    // Closed before feeding: while this process held a read end, a child that exited early would
    // not break the pipe, and a write to a full pipe would block for good.
    if (input[0] >= 0)
        ::close(input[0]);
    if (error != 0) {
        if (input[1] >= 0)
            ::close(input[1]);
        if (output >= 0)
            ::close(output);
        return std::unexpected(error_text(program, error));
    }
    // Only after the spawn, since input larger than the pipe holds needs a running reader; start()
    // returns once all of it is written or the child has stopped reading.
    if (input[1] >= 0)
        feed(input[1], *options.input);
    return ChildProcess(pid, output);
}

// The object moved from keeps pid -1 and file -1, so its destructor signals and closes nothing.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_status(std::exchange(other.m_status, std::nullopt)),
      m_output(std::exchange(other.m_output, -1)), m_text(std::move(other.m_text)),
      m_line_start(other.m_line_start), m_lines(std::move(other.m_lines)), m_searched(other.m_searched) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // Its destructor runs at the end of this block, after the new child is in place, and can
        // take the five seconds terminate() allows.
        ChildProcess ended(std::move(*this)); // the child this held ends with it
        m_pid = std::exchange(other.m_pid, -1);
        m_status = std::exchange(other.m_status, std::nullopt);
        m_output = std::exchange(other.m_output, -1);
        m_text = std::move(other.m_text);
        m_line_start = other.m_line_start;
        m_lines = std::move(other.m_lines);
        m_searched = other.m_searched;
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    terminate();
    if (m_output >= 0)
        ::close(m_output);
}

// With WNOHANG this only looks; with 0 it blocks until the child ends. The status must be kept, as
// waitpid gives it once and the system may then reuse the pid.
bool ChildProcess::reaped(int options) {
    if (m_status)
        return true;
    if (m_pid <= 0)
        return false;
    int status = 0;
    pid_t done = ::waitpid(m_pid, &status, options);
    if (done == m_pid)
        m_status = status;
    return m_status.has_value();
}

bool ChildProcess::running() {
    return m_pid > 0 && !reaped(WNOHANG);
}

std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The child is looked at before the clock, so a zero timeout still notices one that has ended;
    // without a pid the loop stops at once.
    while (!reaped(WNOHANG) && m_pid > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!m_status)
        return std::nullopt;
    return exit_code(*m_status);
}

int ChildProcess::signal_and_wait(int signal) {
    if (m_pid > 0 && !m_status)
        ::kill(m_pid, signal);
    // Blocks without a limit: a child that ignores the signal holds the caller here.
    reaped(0);
    return m_status.value_or(-1);
}

void ChildProcess::terminate() {
    if (m_pid <= 0 || m_status)
        return;
    ::kill(m_pid, SIGTERM);
    // The wait also reaps, so kill() is left for a child that outlived SIGTERM.
    if (!wait_for_exit(std::chrono::seconds(5)))
        kill();
}

void ChildProcess::kill() {
    if (m_pid <= 0 || m_status)
        return;
    ::kill(m_pid, SIGKILL);
    reaped(0);
}

void ChildProcess::read_output() const {
    if (m_output < 0)
        return;
    char buffer[65536];
    for (;;) {
        // The size of `m_text` is also the file offset of the first byte not read yet, so `m_text`
        // must hold exactly what was read.
        ssize_t n = ::pread(m_output, buffer, sizeof buffer, static_cast<off_t>(m_text.size()));
        if (n <= 0)
            break;
        m_text.append(buffer, static_cast<std::size_t>(n));
    }
    // An unfinished last line waits for its newline. After "ab\ncd" only "ab" is added and
    // `m_line_start` is 3; once "e\n" follows, "cde" is added and it becomes 7.
    for (std::size_t end; (end = m_text.find('\n', m_line_start)) != std::string::npos;
         m_line_start = end + 1)
        m_lines.push_back(m_text.substr(m_line_start, end - m_line_start));
}

std::string ChildProcess::output() const {
    read_output();
    return m_text;
}

// The reference stays good for the object's life, but a later read may add lines and so move the
// strings in it.
const std::vector<std::string>& ChildProcess::lines() const {
    read_output();
    return m_lines;
}

std::optional<std::string> ChildProcess::wait_for(std::string_view text, std::chrono::milliseconds limit) {
    auto give_up = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Whether it had ended before this read: then nothing more will come.
        bool ended = !running();
        read_output();
        // Lines passed over are not searched again: with A, B, C written, a wait for B leaves
        // `m_searched` at 2, and a later wait for A does not find the earlier one.
        for (; m_searched < m_lines.size(); ++m_searched)
            if (m_lines[m_searched].find(text) != std::string::npos)
                return m_lines[m_searched++];
        if (ended || std::chrono::steady_clock::now() >= give_up)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A line longer than the buffer arrives in pieces that join up again in `out`. When popen fails
// the answer is empty, the same as for a command that prints nothing.
std::string run_and_read(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        ::pclose(pipe);
    }
    return out;
}

} // namespace test_support
