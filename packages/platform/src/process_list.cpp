#include "platform/process_list.hpp"

#include "platform/object_name.hpp"
#include "platform/unique_fd.hpp"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string_view>
#include <unistd.h>

namespace platform {
namespace {

// The kernel keeps a command name of at most this many bytes.
constexpr std::size_t command_name_length = 15;

// What Wine's and Proton's loaders are called, for a Windows program whose
// process has not (yet) taken the program's own name.
constexpr std::array<std::string_view, 4> compatibility_loaders = {"wine", "wine64", "wine-preloader",
                                                                   "wine64-preloader"};

bool all_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string_view base_name(std::string_view path) {
    auto cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `text` starts `name` when compared without letter case (ASCII).
bool starts_without_case(std::string_view name, std::string_view text) {
    if (text.empty() || text.size() > name.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (lower(text[i]) != name[i])
            return false;
    return true;
}

// Reads the file `name` under the folder `dir`; at most `limit` bytes, or up
// to the first `stop` byte when one comes earlier. Empty when it cannot be
// read (another user's process, one that ended meanwhile).
std::string read_entry(int dir, const char* name, std::size_t limit, std::optional<char> stop) {
    UniqueFd fd(::openat(dir, name, O_RDONLY | O_CLOEXEC));
    if (!fd)
        return {};
    std::string out;
    std::array<char, 512> piece;
    while (out.size() < limit) {
        ssize_t got = ::read(fd.get(), piece.data(), std::min(piece.size(), limit - out.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        std::string_view read(piece.data(), static_cast<std::size_t>(got));
        if (auto end = stop ? read.find(*stop) : std::string_view::npos; end != std::string_view::npos) {
            out.append(read.substr(0, end));
            break;
        }
        out.append(read);
    }
    return out;
}

std::string first_argument(int process_dir) {
    return read_entry(process_dir, "cmdline", 64 * 1024, '\0');
}

std::string command_name(int process_dir) {
    return read_entry(process_dir, "comm", 64, '\n');
}

std::string executable(int process_dir) {
    std::array<char, 4096> target;
    ssize_t length = ::readlinkat(process_dir, "exe", target.data(), target.size());
    if (length <= 0)
        return {};
    std::string path(target.data(), static_cast<std::size_t>(length));
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted))
        path.resize(path.size() - deleted.size());
    return path;
}

// Whether the process was started with `entry` ("NAME=value") in its
// environment. Unreadable for processes of other users.
bool started_with(int process_dir, std::string_view entry) {
    std::string environment = read_entry(process_dir, "environ", 1024 * 1024, std::nullopt);
    std::string_view rest = environment;
    while (!rest.empty()) {
        auto end = rest.find('\0');
        if (rest.substr(0, end) == entry)
            return true;
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The list, every process read whole, or (with `wanted`) only those whose
// command name could be one of the wanted names.
std::expected<std::vector<RunningProcess>, std::error_code>
list_processes(const std::span<const std::string_view>* wanted) {
    std::unique_ptr<DIR, DirCloser> proc(::opendir("/proc"));
    if (!proc)
        return std::unexpected(std::error_code(errno, std::system_category()));
    std::string scope;
    if (const char* prefix = std::getenv(std::string(object_prefix_variable).c_str()); prefix && *prefix)
        scope = std::string(object_prefix_variable) + "=" + prefix;
    auto may_be_wanted = [&](std::string_view short_name) {
        for (std::string_view loader : compatibility_loaders)
            if (short_name == loader.substr(0, command_name_length))
                return true;
        for (std::string_view name : *wanted)
            if (starts_without_case(name.substr(0, command_name_length), short_name))
                return true;
        return false;
    };

    std::vector<RunningProcess> processes;
    while (const dirent* entry = ::readdir(proc.get())) {
        std::string_view pid_text = entry->d_name;
        if (!all_digits(pid_text) || pid_text.size() > 9)
            continue;
        std::string short_name;
        if (wanted) {
            // Read through /proc itself: most processes are passed over after this one read.
            std::string path = std::string(pid_text) + "/comm";
            short_name = read_entry(::dirfd(proc.get()), path.c_str(), 64, '\n');
            if (!may_be_wanted(short_name))
                continue;
        }
        UniqueFd process_dir(
            ::openat(::dirfd(proc.get()), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!process_dir)
            continue; // ended meanwhile
        if (!scope.empty() && !started_with(process_dir.get(), scope))
            continue;
        int pid = std::atoi(entry->d_name);
        std::string argument = first_argument(process_dir.get());
        std::string_view from_argument = base_name(argument);
        std::string image = executable(process_dir.get());
        std::string_view from_image = base_name(image);
        if (!from_argument.empty())
            processes.push_back({std::string(from_argument), pid});
        if (!from_image.empty() && from_image != from_argument)
            processes.push_back({std::string(from_image), pid});
        if (from_argument.empty() && from_image.empty()) {
            if (!wanted)
                short_name = command_name(process_dir.get());
            // A process that ended meanwhile has no command name either.
            if (!short_name.empty())
                processes.push_back({std::move(short_name), pid});
        }
    }
    return processes;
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

std::string as_csv(const std::vector<RunningProcess>& processes) {
    std::string out;
    for (const auto& process : processes)
        append_line(out, process.name, process.pid);
    return out;
}

} // namespace

std::expected<std::vector<RunningProcess>, std::error_code> running_processes() {
    return list_processes(nullptr);
}

std::expected<std::vector<RunningProcess>, std::error_code>
running_processes_named(std::span<const std::string_view> names) {
    return list_processes(&names);
}

std::expected<std::string, std::error_code> process_list_csv() {
    auto processes = running_processes();
    if (!processes)
        return std::unexpected(processes.error());
    return as_csv(*processes);
}

std::expected<std::string, std::error_code> process_list_csv(std::span<const std::string_view> names) {
    auto processes = running_processes_named(names);
    if (!processes)
        return std::unexpected(processes.error());
    return as_csv(*processes);
}

} // namespace platform
