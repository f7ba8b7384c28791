#pragma once
// Registers the program as the current user's handler of a URL scheme: a
// desktop entry in $XDG_DATA_HOME/applications and the default handler in
// $XDG_CONFIG_HOME/mimeapps.list, then the desktop database is refreshed.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace desktop {

struct SchemeRegistration {
    std::string identifier;   // names the desktop entry: <identifier>.desktop
    std::string product_name; // its Name
    std::filesystem::path executable;
};

std::expected<void, std::string> register_url_scheme(const SchemeRegistration& registration,
                                                     std::string_view scheme);

// The Exec value for the program with the link as its argument, quoted and
// escaped by the desktop entry rules.
std::expected<std::string, std::string> desktop_exec_line(const std::filesystem::path& executable);

// Sets `key` in `group` of an ini-style text, keeping everything else.
std::string set_ini_value(std::string_view text, std::string_view group, std::string_view key,
                          std::string_view value);

// The running program's own path (/proc/self/exe).
std::expected<std::filesystem::path, std::string> current_executable();

} // namespace desktop
