/*
 * Finds the daemon's program by trying places in a fixed order and taking the first hit: beside
 * the running executable, then the build tree for development builds, then the folders of PATH.
 * The first two accept whatever exists under the name, while PATH needs an executable regular
 * file. A step that cannot be carried out counts as no hit, and the search goes on.
 */
#include "activity_store/daemon_control/daemon_control.hpp"

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace activity_store::daemon_control {
namespace {

namespace fs = std::filesystem;

// Known to the file system, whatever it is: a folder of that name counts too
// (and then fails to start, which says more than passing over it would).
bool is_present(const fs::path& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0;
}

std::optional<fs::path> own_executable(const DaemonSearch& search) {
    if (search.own_executable)
        return search.own_executable;
    std::error_code error;
    // The link leads to the running program's file. When it cannot be read, the search beside the
    // executable is skipped.
    fs::path path = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return std::nullopt;
    return path;
}

// The absolute path with every link resolved, or the path itself when the
// system cannot give one.
fs::path canonical_form(const fs::path& path) {
    // realpath allocates its result with malloc, hence the release through free.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved ? fs::path(resolved.get()) : path;
}

std::optional<fs::path> beside_own_executable(const DaemonSearch& search) {
    auto own = own_executable(search);
    if (!own)
        return std::nullopt;
    for (std::string_view name : {daemon_windows_program_name, daemon_program_name})
        if (fs::path candidate = own->parent_path() / name; is_present(candidate))
            return candidate;
    return std::nullopt;
}

std::optional<fs::path> in_build_tree() {
    // Relative to the working folder, so a hit is made absolute before it is returned and stays
    // valid if that folder changes.
    fs::path relative = fs::path("..") / daemon_build_folder;
    for (std::string_view name : {daemon_windows_program_name, daemon_program_name})
        if (fs::path candidate = relative / name; is_present(candidate))
            return canonical_form(candidate);
    const char* app_src = std::getenv(std::string(build_tree_variable).c_str());
    if (!app_src || !*app_src)
        return std::nullopt;
    // Two levels up: "/w/app/src" gives "/w". A single relative name such as "src" gives an empty
    // path, and the search here ends.
    fs::path tree = fs::path(app_src).parent_path().parent_path();
    if (tree.empty())
        return std::nullopt;
    if (fs::path candidate = tree / daemon_build_folder / daemon_program_name; is_present(candidate))
        return candidate;
    return std::nullopt;
}

bool is_executable_file(const fs::path& path) {
    struct stat info{};
    // The file type has to be tested as well, because X_OK also holds for a folder that may be
    // entered.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<fs::path> on_search_path(const DaemonSearch& search) {
    const char* variable = std::getenv("PATH");
    if (!variable)
        return std::nullopt;
    std::string_view folders(variable);
    // Takes one entry per round; the last has no colon and is the whole rest. "/usr/bin::tools"
    // gives "/usr/bin", "" and "tools", of which only the first is searched outside a development
    // build.
    while (true) {
        auto colon = folders.find(':');
        fs::path folder(folders.substr(0, colon));
        // An empty entry means the working folder, as every relative one does.
        if (folder.is_absolute() || search.development_build)
            if (fs::path candidate = folder / daemon_program_name; is_executable_file(candidate))
                return candidate;
        if (colon == std::string_view::npos)
            return std::nullopt;
        folders.remove_prefix(colon + 1);
    }
}

} // namespace

std::optional<std::filesystem::path> find_daemon_binary(const DaemonSearch& search) {
    if (auto found = beside_own_executable(search))
        return found;
    if (search.development_build)
        if (auto found = in_build_tree())
            return found;
    return on_search_path(search);
}

} // namespace activity_store::daemon_control
