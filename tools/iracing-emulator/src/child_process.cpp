/*
 * Runs a program as a child with its standard input fed from a string, and ends and reaps it when
 * its owner goes. A started object owns one pid; wait_for_exit and kill record the exit status
 * when they reap it, and a recorded status stops later calls from waiting on or signalling that
 * pid again. terminate builds on both, and the destructor and move assignment go through it.
 * start_stand_in uses start to run sleep under another name.
 */
#include "iracing_emulator/child_process.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace iracing_emulator {
namespace {

// For example, a child ended by SIGKILL (9) gives 137.
int exit_status(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

std::expected<ChildProcess, std::string> ChildProcess::start(const std::string& program,
                                                             const std::vector<std::string>& arguments,
                                                             std::string_view input) {
    int pipe_ends[2];
    // Close-on-exec keeps the child from inheriting the write end, which would leave its input
    // without an end. The copy made by dup2 does not carry the flag.
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0)
        return std::unexpected(std::string("pipe: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[0], STDIN_FILENO);
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int error = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_ends[0]);
    if (error != 0) {
        ::close(pipe_ends[1]);
        return std::unexpected(program + ": " + std::strerror(error));
    }
    // A child that exits without reading must not end this process.
    ::signal(SIGPIPE, SIG_IGN);
    // A write may take only part of the input. One that fails because the child closed its input
    // ends the loop, and the child is still returned.
    for (std::size_t written = 0; written < input.size();) {
        ssize_t n = ::write(pipe_ends[1], input.data() + written, input.size() - written);
        if (n <= 0 && errno != EINTR)
            break;
        if (n > 0)
            written += static_cast<std::size_t>(n);
    }
    ::close(pipe_ends[1]);
    return ChildProcess(pid);
}

std::expected<ChildProcess, std::string> start_stand_in(const std::string& name, std::string argument0) {
    namespace fs = std::filesystem;
    // mkdtemp replaces the X's in place, so the string then holds the real folder name.
    std::string pattern = (fs::temp_directory_path() / "kwstandin-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return std::unexpected(std::string("mkdtemp: ") + std::strerror(errno));
    fs::path folder = pattern;
    if (argument0.empty())
        argument0 = name;
    std::error_code error;
    fs::create_symlink("/bin/sleep", folder / name, error);
    if (error) {
        fs::remove_all(folder, error);
        return std::unexpected("link: " + error.message());
    }
    auto child = ChildProcess::start((folder / name).string(), {argument0, "60"});
    // The kernel fills the command name and arguments late in the exec;
    // the link is done with once they show.
    auto shown = [&] {
        // Arguments in cmdline are separated by NUL, so the first piece is argv[0].
        std::ifstream in("/proc/" + std::to_string(child->pid()) + "/cmdline", std::ios::binary);
        std::string first;
        std::getline(in, first, '\0');
        return first == argument0;
    };
    for (int tries = 0; child && tries < 500 && !shown(); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    fs::remove_all(folder, error);
    return child;
}

// The source is left with pid -1, so its destructor signals nothing.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_status(std::exchange(other.m_status, std::nullopt)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        terminate();
        m_pid = std::exchange(other.m_pid, -1);
        m_status = std::exchange(other.m_status, std::nullopt);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    terminate();
}

std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds timeout) {
    if (m_status || m_pid < 0)
        return m_status;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        int status = 0;
        pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_status = exit_status(status);
            return m_status;
        }
        // The deadline is checked after the poll, so a zero timeout still polls once.
        if (done < 0 || std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void ChildProcess::terminate() {
    if (m_pid < 0 || m_status)
        return;
    ::kill(m_pid, SIGTERM);
    if (!wait_for_exit(std::chrono::seconds(2)))
        kill();
}

void ChildProcess::kill() {
    // The pid check matters: the system's kill with -1 would signal every process this one may
    // signal.
    if (m_pid < 0 || m_status)
        return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    if (::waitpid(m_pid, &status, 0) == m_pid)
        m_status = exit_status(status);
}

} // namespace iracing_emulator
