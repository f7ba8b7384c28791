#include "desktop/system_open.hpp"

#include "base/log.hpp"
#include "base/text.hpp"

#include <fmt/format.h>
#include <glib.h>

namespace desktop {

namespace {
inline constinit base::log::Target open_log{"desktop::shell"};
}

// The pattern's own form, without a regular-expression engine: a prefix, a
// word character (\w+ may shrink to one), then at least one character that
// is not a line end (.+).
bool may_open_externally(std::string_view address) {
    auto is_word = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
    for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
        if (!address.starts_with(prefix) || address.size() < prefix.size() + 2)
            continue;
        char next = address[prefix.size() + 1];
        if (is_word(address[prefix.size()]) && next != '\n' && next != '\r')
            return true;
    }
    return false;
}

std::expected<void, std::string> open_with_system(std::string_view address) {
    if (!may_open_externally(address))
        return std::unexpected(
            fmt::format("Refused to open {}: only http, https, mailto and tel addresses are opened",
                        base::text::quoted(address)));
    std::string target(address);
    char program[] = "xdg-open";
    char* argv[] = {program, target.data(), nullptr};
    GError* error = nullptr;
    auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                          G_SPAWN_STDERR_TO_DEV_NULL);
    if (!g_spawn_async(nullptr, argv, nullptr, flags, nullptr, nullptr, nullptr, &error)) {
        std::string message =
            fmt::format("Could not open {}: {}", base::text::quoted(address), error->message);
        g_error_free(error);
        return std::unexpected(message);
    }
    // Addresses can carry one-time tokens in their query; the log never shows it.
    open_log.debug("Opened {} with the system's default program",
                   base::text::quoted(address.substr(0, address.find('?'))));
    return {};
}

} // namespace desktop
