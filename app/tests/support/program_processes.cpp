/*
 * Lists the process ids in /proc once, then reads each one's exe link, status and environ as the
 * search needs them. A process may end between two of these reads. The helpers then answer an
 * empty name, an empty text or -1, which match nothing, so it drops out of the result without an
 * error.
 */
#include "program_processes.hpp"

#include <cstdlib>
#include <fmt/format.h>
#include <fstream>
#include <iterator>

namespace kerbwise::testing {

namespace {

std::string exe_name(pid_t pid) {
    std::error_code error;
    auto target = std::filesystem::read_symlink(fmt::format("/proc/{}/exe", pid), error);
    if (error)
        return {};
    // A program rebuilt while it runs shows as "NAME (deleted)".
    std::string name = target.filename().string();
    if (name.ends_with(" (deleted)"))
        name.resize(name.size() - std::string_view(" (deleted)").size());
    return name;
}

pid_t parent_of(pid_t pid) {
    auto text = read_text(fmt::format("/proc/{}/status", pid));
    auto at = text.find("PPid:");
    // The 5 steps over "PPid:" and atoi skips the tab after it: "PPid:\t812" gives 812.
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 5);
}

std::vector<pid_t> all_processes() {
    std::vector<pid_t> pids;
    std::error_code error;
    // Names that are not numbers, such as "self", become 0 and are left out.
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error))
        if (pid_t pid = std::atoi(entry.path().filename().c_str()); pid > 0)
            pids.push_back(pid);
    return pids;
}

} // namespace

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

bool has_environment(pid_t pid, const std::string& entry) {
    auto text = read_text(fmt::format("/proc/{}/environ", pid));
    std::string wanted = entry;
    // The closing NUL keeps "XDG_DATA_HOME=/tmp/a" from matching an entry for "/tmp/ab".
    wanted.push_back('\0');
    return text.starts_with(wanted) || text.find('\0' + wanted) != std::string::npos;
}

std::vector<ProgramProcess> program_processes(const std::string& data_home) {
    std::vector<ProgramProcess> found;
    const std::string home = "XDG_DATA_HOME=" + data_home;
    const auto pids = all_processes();
    pid_t program = -1;
    for (pid_t pid : pids)
        if (exe_name(pid) == "kerbwise" && has_environment(pid, home))
            program = pid;
    if (program < 0)
        return found;
    found.push_back({"kerbwise", program});
    auto descends_from_program = [program](pid_t pid) {
        // Climbs at most eight parents, so helpers in between are allowed; pid 1 or a failed
        // lookup (-1) ends the climb.
        for (int depth = 0; pid > 1 && depth < 8; ++depth)
            if ((pid = parent_of(pid)) == program)
                return true;
        return false;
    };
    for (pid_t pid : pids)
        if (auto name = exe_name(pid); name.starts_with("WebKit") && descends_from_program(pid))
            found.push_back({name, pid});
    // Matched by environment, not descent, since a detached daemon can lose its parent.
    for (pid_t pid : pids)
        if (exe_name(pid) == "telvane" && has_environment(pid, home))
            found.push_back({"telvane", pid});
    return found;
}

} // namespace kerbwise::testing
