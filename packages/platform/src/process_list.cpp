#include "platform/process_list.hpp"

#include "platform/object_name.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

namespace platform {
namespace {

namespace fs = std::filesystem;

bool all_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string_view base_name(std::string_view path) {
    auto cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string first_argument(const fs::path& process) {
    std::ifstream in(process / "cmdline", std::ios::binary);
    std::string argument;
    std::getline(in, argument, '\0');
    return argument;
}

std::string executable(const fs::path& process) {
    std::error_code error;
    std::string target = fs::read_symlink(process / "exe", error).string();
    if (error)
        return {};
    constexpr std::string_view deleted = " (deleted)";
    if (target.ends_with(deleted))
        target.resize(target.size() - deleted.size());
    return target;
}

// Whether the process was started with `entry` ("NAME=value") in its
// environment. Unreadable for processes of other users.
bool started_with(const fs::path& process, std::string_view entry) {
    std::ifstream in(process / "environ", std::ios::binary);
    std::string variable;
    while (std::getline(in, variable, '\0'))
        if (variable == entry)
            return true;
    return false;
}

std::string command_name(const fs::path& process) {
    std::ifstream in(process / "comm", std::ios::binary);
    std::string name;
    std::getline(in, name, '\n');
    return name;
}

void append_line(std::string& out, std::string_view name, int pid) {
    out += '"';
    for (char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += "\",\"";
    out += std::to_string(pid);
    out += "\"\n";
}

} // namespace

std::expected<std::vector<RunningProcess>, std::error_code> running_processes() {
    std::error_code error;
    fs::directory_iterator entries("/proc", error);
    if (error)
        return std::unexpected(error);
    std::string scope;
    if (const char* prefix = std::getenv(std::string(object_prefix_variable).c_str()); prefix && *prefix)
        scope = std::string(object_prefix_variable) + "=" + prefix;
    std::vector<RunningProcess> processes;
    for (const auto& entry : entries) {
        std::string pid_text = entry.path().filename().string();
        if (!all_digits(pid_text) || pid_text.size() > 9)
            continue;
        if (!scope.empty() && !started_with(entry.path(), scope))
            continue;
        int pid = std::stoi(pid_text);
        std::string argument = first_argument(entry.path());
        std::string_view from_argument = base_name(argument);
        std::string image = executable(entry.path());
        std::string_view from_image = base_name(image);
        if (!from_argument.empty())
            processes.push_back({std::string(from_argument), pid});
        if (!from_image.empty() && from_image != from_argument)
            processes.push_back({std::string(from_image), pid});
        if (from_argument.empty() && from_image.empty()) {
            // A process that ended meanwhile has no comm either.
            if (std::string name = command_name(entry.path()); !name.empty())
                processes.push_back({std::move(name), pid});
        }
    }
    return processes;
}

std::expected<std::string, std::error_code> process_list_csv() {
    auto processes = running_processes();
    if (!processes)
        return std::unexpected(processes.error());
    std::string out;
    for (const auto& process : *processes)
        append_line(out, process.name, process.pid);
    return out;
}

} // namespace platform
