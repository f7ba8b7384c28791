#include "activity_store/daemon_control/daemon_control.hpp"
#include "platform/process_list.hpp"
#include "platform/spawn_options.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
// glibc 2.36 declares these without C linkage for C++ (fixed in 2.37).
extern "C" {
#include <sys/pidfd.h>
}
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace activity_store::daemon_control {
namespace {

namespace fs = std::filesystem;

struct ProcessLine {
    std::string name;
    std::uint32_t pid = 0;
};

// One line `"name","pid"` of the process list; a name's quotes are doubled.
std::optional<ProcessLine> parse_line(std::string_view line) {
    auto separator = line.rfind("\",\"");
    if (line.size() < 2 || line.front() != '"' || line.back() != '"' || separator == std::string_view::npos)
        return std::nullopt;
    ProcessLine parsed;
    std::string_view pid = line.substr(separator + 3, line.size() - separator - 4);
    auto [end, error] = std::from_chars(pid.data(), pid.data() + pid.size(), parsed.pid);
    if (error != std::errc() || end != pid.data() + pid.size())
        return std::nullopt;
    std::string_view name = line.substr(1, separator - 1);
    for (std::size_t i = 0; i < name.size(); ++i) {
        parsed.name += name[i];
        if (name[i] == '"')
            ++i;
    }
    return parsed;
}

// Running (not a zombie) and this user's: another user's "telvane" is not
// ours to report or to end.
bool is_live_process_of_this_user(std::uint32_t pid) {
    fs::path folder = fs::path("/proc") / std::to_string(pid);
    struct stat info{};
    if (::stat(folder.c_str(), &info) != 0 || info.st_uid != ::geteuid())
        return false;
    std::ifstream in(folder / "stat");
    std::string stat_line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "pid (comm) S …": the name may hold anything, the state follows its last ')'.
    auto name_end = stat_line.rfind(')');
    if (name_end == std::string::npos || name_end + 2 >= stat_line.size())
        return false;
    char state = stat_line[name_end + 2];
    return state != 'Z' && state != 'X';
}

// Every live daemon process of this user, lowest id first.
std::vector<std::uint32_t> daemon_pids() {
    std::vector<std::uint32_t> pids;
    auto list = platform::process_list_csv();
    if (!list)
        return pids;
    std::string_view rest(*list);
    while (!rest.empty()) {
        auto end = rest.find('\n');
        auto line = parse_line(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line && (line->name == daemon_program_name || line->name == daemon_windows_program_name) &&
            is_live_process_of_this_user(line->pid))
            pids.push_back(line->pid);
    }
    std::sort(pids.begin(), pids.end());
    pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
    return pids;
}

using platform::SpawnActions;
using platform::SpawnAttributes;

void reap_when_ended(pid_t pid) {
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
        }
    }).detach();
}

} // namespace

std::optional<std::uint32_t> find_daemon_pid() {
    auto pids = daemon_pids();
    if (pids.empty())
        return std::nullopt;
    return pids.front();
}

std::expected<std::uint32_t, std::error_code> start_detached(const std::filesystem::path& program) {
    auto failed = [](int error) { return std::unexpected(std::error_code(error, std::system_category())); };
    SpawnActions actions;
    // Only the three standard streams, on /dev/null: the daemon must not keep
    // this process's descriptors (its single-instance lock, its databases, its
    // display connection) open past this process's end.
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (int error = posix_spawn_file_actions_addopen(actions.get(), fd, "/dev/null",
                                                         fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0))
            return failed(error);
    if (int error = posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1))
        return failed(error);

    // A session of its own, the default handling of every signal and none
    // blocked: nothing of this process's terminal, session or signal set
    // reaches the daemon.
    SpawnAttributes attributes;
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (int error = posix_spawnattr_setflags(attributes.get(), flags))
        return failed(error);
    posix_spawnattr_setsigmask(attributes.get(), &none);
    posix_spawnattr_setsigdefault(attributes.get(), &all);

    std::string path = program.string();
    char* argv[] = {path.data(), nullptr};
    pid_t pid = 0;
    if (int error = ::posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), argv, environ))
        return failed(error);
    reap_when_ended(pid);
    return static_cast<std::uint32_t>(pid);
}

void kill_daemon(std::uint32_t pid) {
    int process = ::pidfd_open(static_cast<pid_t>(pid), 0);
    if (process < 0)
        return;
    // The descriptor holds on to the process found under that id; it is
    // signalled only if that process is still a daemon of this user.
    auto pids = daemon_pids();
    if (std::binary_search(pids.begin(), pids.end(), pid))
        (void)::pidfd_send_signal(process, SIGKILL, nullptr, 0);
    ::close(process);
}

} // namespace activity_store::daemon_control
