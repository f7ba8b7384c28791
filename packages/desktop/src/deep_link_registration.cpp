/*
 * Registers a program as the current user's handler of a URL scheme. Both directories and the Exec
 * line are worked out first, so a failure there leaves the disk untouched. Then the desktop entry
 * is written, mimeapps.list is pointed at it, and the desktop database is refreshed if the tool
 * for it is found. A failed write ends the registration without undoing earlier steps, while a
 * failed refresh is only logged.
 */
#include "desktop/deep_link_registration.hpp"

#include "base/data_dirs.hpp"
#include "base/log.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <fstream>
#include <glib.h>
#include <sstream>
#include <unistd.h>

namespace desktop {

namespace {

inline constinit base::log::Target registration_log{"desktop::deep_link"};

std::expected<std::filesystem::path, std::string> config_home() {
    // A relative path is passed over like an unset variable. With HOME at /home/u the fallback is
    // /home/u/.config.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
        return std::filesystem::path(config);
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return std::filesystem::path(home) / ".config";
    return std::unexpected(std::string("Could not find the configuration directory"));
}

std::expected<std::string, std::string> read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A missing file reads as empty text, from which set_ini_value builds a new list.
    if (!in)
        return std::string();
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Written beside the target and renamed over it, so a reader never sees half a file.
std::expected<void, std::string> write_text(const std::filesystem::path& file, std::string_view text) {
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error)
        return std::unexpected(
            fmt::format("cannot create {}: {}", file.parent_path().string(), error.message()));
    // The temporary file shares the target's directory because a rename cannot cross file systems;
    // the process id keeps two running programs from writing to the same one.
    std::filesystem::path temporary = file;
    temporary += fmt::format(".{}.tmp", ::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Buffered text may reach the disk only here, so a full disk can show up at the flush. The
        // enclosing block then closes the stream before the rename.
        if (!out.flush())
            return std::unexpected(fmt::format("cannot write {}", temporary.string()));
    }
    std::filesystem::rename(temporary, file, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return std::unexpected(fmt::format("cannot write {}", file.string()));
    }
    return {};
}

} // namespace

std::expected<std::string, std::string> desktop_exec_line(const std::filesystem::path& executable) {
    const std::string& path = executable.native();
    // The length is passed because the set holds a null character, at which a view of the bare
    // literal would end.
    if (path.find_first_of(std::string_view("\n\r\0", 3)) != std::string::npos)
        return std::unexpected(fmt::format("the program path {} cannot be written in a desktop entry", path));
    // Quoted argument: ", `, $ and \ take a backslash; then the value's own
    // string escaping doubles every backslash, and % is written %%.
    std::string quoted = "\"";
    // First pass, for the quoted argument: /opt/a$b becomes "/opt/a\$b". The second pass turns
    // that into "/opt/a\\$b", so a backslash in the path itself ends up as four.
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string line;
    for (char c : quoted) {
        if (c == '\\')
            line += "\\\\";
        else if (c == '%')
            line += "%%";
        else
            line += c;
    }
    // Added after the escaping, so its % stays single and the launcher puts the URL there.
    return line + " %u";
}

// Works on whole lines: it changes or adds the one entry and keeps the others in order. The header
// and the key must match exactly, without spaces around them, and the first match counts. Each
// line of the result ends in a newline, even if the last one of the input did not.
std::string set_ini_value(std::string_view text, std::string_view group, std::string_view key,
                          std::string_view value) {
    std::vector<std::string> lines;
    std::istringstream in{std::string(text)};
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::string header = fmt::format("[{}]", group);
    std::string entry = fmt::format("{}={}", key, value);
    auto group_at = std::find(lines.begin(), lines.end(), header);
    if (group_at == lines.end()) {
        // A blank line sets the new group apart; empty text starts with the header directly.
        if (!lines.empty() && !lines.back().empty())
            lines.emplace_back();
        lines.push_back(header);
        lines.push_back(entry);
    } else {
        // The group runs to the next line that opens with a bracket, or to the end of the text, so
        // the same key in another group is not touched.
        auto end =
            std::find_if(group_at + 1, lines.end(), [](const std::string& l) { return l.starts_with('['); });
        auto existing = std::find_if(group_at + 1, end, [&](const std::string& l) {
            auto equals = l.find('=');
            return equals != std::string::npos && std::string_view(l).substr(0, equals) == key;
        });
        if (existing != end) {
            *existing = entry;
        } else {
            // After the group's last key, before any blank lines that end it.
            auto insert_at = end;
            // For the lines [A], x=1, blank, [B], the end is at [B]; one step back puts the entry
            // right after x=1. The bound keeps it below the header when the group holds only blank
            // lines.
            while (insert_at != group_at + 1 && (insert_at - 1)->empty())
                --insert_at;
            lines.insert(insert_at, entry);
        }
    }
    std::string out;
    for (const auto& line : lines)
        out += line + "\n";
    return out;
}

std::expected<std::filesystem::path, std::string> current_executable() {
    std::error_code error;
    // On Linux this link leads to the binary of the running process.
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::unexpected(fmt::format("cannot find the program's path: {}", error.message()));
    return path;
}

std::expected<void, std::string> register_url_scheme(const SchemeRegistration& registration,
                                                     std::string_view scheme) {
    auto data = base::data_dirs::local_data_dir();
    if (!data)
        return std::unexpected(std::string(base::data_dirs::no_data_dir_message));
    auto config = config_home();
    if (!config)
        return std::unexpected(config.error());
    auto exec = desktop_exec_line(registration.executable);
    if (!exec)
        return std::unexpected(exec.error());

    std::filesystem::path applications = *data / "applications";
    std::string entry_name = registration.identifier + ".desktop";
    // The scheme foo gives x-scheme-handler/foo, which serves both as the entry's MimeType and as
    // the key in mimeapps.list.
    std::string mime = fmt::format("x-scheme-handler/{}", scheme);
    std::string entry = fmt::format("[Desktop Entry]\nType=Application\nName={}\nExec={}\nTerminal=false\n"
                                    "MimeType={};\n",
                                    registration.product_name, *exec, mime);
    // Written before mimeapps.list names it, so the list does not point to an entry that is yet to
    // be created.
    if (auto written = write_text(applications / entry_name, entry); !written)
        return written;

    std::filesystem::path mimeapps = *config / "mimeapps.list";
    auto current = read_text(mimeapps);
    if (!current)
        return std::unexpected(current.error());
    std::string updated = set_ini_value(*current, "Default Applications", mime, entry_name);
    if (auto written = write_text(mimeapps, updated); !written)
        return written;

    // Null when the program is not on the path; otherwise a newly allocated string, freed below on
    // both outcomes.
    if (char* program = g_find_program_in_path("update-desktop-database")) {
        std::string directory = applications.string();
        char* argv[] = {program, directory.data(), nullptr};
        gint status = 0;
        GError* error = nullptr;
        auto flags = static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
        if (!g_spawn_sync(nullptr, argv, nullptr, flags, nullptr, nullptr, nullptr, nullptr, &status,
                          &error)) {
            registration_log.warn("Could not refresh the desktop database: {}", error->message);
            g_error_free(error);
        } else if (!g_spawn_check_wait_status(status, nullptr)) {
            // Starting the program and its success are separate: g_spawn_sync reports the first,
            // the wait status the second.
            registration_log.warn("update-desktop-database failed for {}", directory);
        }
        g_free(program);
    }
    return {};
}

} // namespace desktop
