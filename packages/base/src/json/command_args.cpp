/*
 * Words the failures of reading a command's arguments.
 */
#include "base/json/command_args.hpp"

#include <fmt/format.h>

namespace base::json {

std::string invalid_args_message(std::string_view command, std::string_view key, std::string_view text) {
    // The text names the key before the command, so the arguments are passed in the reverse of the
    // parameter order.
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, text);
}

std::string missing_key_message(std::string_view command, std::string_view key) {
    return fmt::format("command {} missing required key {}", command, key);
}

} // namespace base::json
