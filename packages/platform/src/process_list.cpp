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

void append_line(std::string& out, std::string_view name, std::string_view pid) {
    out += '"';
    for (char c : name) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += "\",\"";
    out += pid;
    out += "\"\n";
}

} // namespace

std::expected<std::string, std::error_code> process_list_csv() {
    std::error_code error;
    fs::directory_iterator entries("/proc", error);
    if (error)
        return std::unexpected(error);
    std::string scope;
    if (const char* prefix = std::getenv(std::string(object_prefix_variable).c_str()); prefix && *prefix)
        scope = std::string(object_prefix_variable) + "=" + prefix;
    std::string out;
    for (const auto& entry : entries) {
        std::string pid = entry.path().filename().string();
        if (!all_digits(pid))
            continue;
        if (!scope.empty() && !started_with(entry.path(), scope))
            continue;
        // Kernel threads and processes that ended meanwhile have neither.
        std::string argument = first_argument(entry.path());
        std::string_view from_argument = base_name(argument);
        std::string image = executable(entry.path());
        std::string_view from_image = base_name(image);
        if (!from_argument.empty())
            append_line(out, from_argument, pid);
        if (!from_image.empty() && from_image != from_argument)
            append_line(out, from_image, pid);
    }
    return out;
}

} // namespace platform
