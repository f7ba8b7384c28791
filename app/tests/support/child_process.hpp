/*
 * Runs a program as a child process and offers helpers for waiting, shell output and loopback
 * ports. The constructor spawns the child, and from then on its end is learned through poll(),
 * which keeps the status in m_status. The queries, the timed wait and the destructor's escalation
 * from SIGTERM to SIGKILL all rest on that stored status. Output goes to a file, so it can be read
 * both while the child runs and after it ended.
 */
#pragma once
// Test support: a child program with its own environment (and, when given,
// its own working folder), its standard output and error in a file, ended
// (if still running) with the object.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Declared outside the namespace, since inside it the name would mean a different variable from
// the C library's.
extern char** environ;

namespace kerbwise::testing {

using Environment = std::map<std::string, std::string>;

inline Environment current_environment() {
    Environment env;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        // Only the first equals sign splits, so A=b=c gives A the value b=c.
        auto equals = text.find('=');
        if (equals != std::string::npos)
            env[text.substr(0, equals)] = text.substr(equals + 1);
    }
    return env;
}

class ChildProcess {
public:
    // argv is taken by value because the spawn call wants writable char pointers into its strings.
    // It must not be empty: its first entry names the program.
    ChildProcess(std::vector<std::string> argv, const Environment& env, std::filesystem::path output,
                 const std::filesystem::path& working_folder = {})
        : m_output(std::move(output)) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!working_folder.empty())
            posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());
        // The actions run in the order added, so this opens after the change of folder. Give an
        // absolute output path together with a working folder.
        posix_spawn_file_actions_addopen(&actions, 1, m_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Both streams share one open file and its offset, so neither overwrites the other.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> args;
        for (auto& arg : argv)
            args.push_back(arg.data());
        args.push_back(nullptr);
        std::vector<std::string> env_text;
        for (const auto& [name, value] : env)
            env_text.push_back(name + "=" + value);
        // Pointers are taken only once env_text is complete, since a growing vector may move its
        // strings.
        std::vector<char*> envp;
        for (auto& entry : env_text)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        if (posix_spawnp(&m_pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ChildProcess() {
        // The test for a positive pid matters: kill with -1 would signal every process the user
        // may signal. A child already reaped is left alone too, as its pid may belong to another
        // process by now.
        if (m_pid > 0 && !m_status) {
            ::kill(m_pid, SIGTERM);
            wait_for_exit(std::chrono::seconds(5));
            if (!m_status) {
                ::kill(m_pid, SIGKILL);
                wait_for_exit(std::chrono::seconds(5));
            }
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return m_pid > 0; }
    bool running() {
        poll();
        return m_pid > 0 && !m_status;
    }
    // The exit code, once the child has ended within the time.
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        // The child is polled before the clock is read, so even a timeout of zero looks once.
        while (!poll() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!m_status)
            return std::nullopt;
        // Follows the shell's convention: an exit with 3 gives 3, and a death by SIGTERM, signal
        // 15, gives 143.
        return WIFEXITED(*m_status) ? WEXITSTATUS(*m_status) : 128 + WTERMSIG(*m_status);
    }
    std::string output() const {
        std::ifstream in(m_output);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    // waitpid hands out a child's status only once, so it is stored and later calls answer from
    // it. WNOHANG returns 0 while the child still runs, which leaves m_status empty.
    bool poll() {
        if (m_status)
            return true;
        int status = 0;
        if (m_pid > 0 && ::waitpid(m_pid, &status, WNOHANG) == m_pid)
            m_status = status;
        return m_status.has_value();
    }

    std::filesystem::path m_output;
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

// Polls `done` every few milliseconds until it holds or the time is up.
template <class Done>
bool eventually(Done done, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Asked once more after the deadline, so a condition met during the last sleep still counts.
    return done();
}

// Captures standard output only. A line longer than the buffer arrives in pieces that are joined
// again; a command that could not be started through popen and one that printed nothing both give
// an empty string.
inline std::string run_and_read(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        ::pclose(pipe);
    }
    return out;
}

// The zeroed address asks for port 0, for which the system picks an unused port; getsockname then
// reads back which. The socket is closed so that the caller can bind the port itself.
inline int free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Makes a real connection and drops it at once, so a listening server sees one brief client for
// each successful call.
inline bool accepts_connections(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

} // namespace kerbwise::testing
