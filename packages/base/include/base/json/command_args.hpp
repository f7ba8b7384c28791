#pragma once
// Reading a command's argument from the arguments object the page sent.
// Failures read "invalid args `{key}` for command `{command}`: {text}".
// Command tables hand each body its arguments as CommandArgs, under the name
// the table lists, so that a body never writes its own name again.

#include "base/json/read.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace base::json {

std::string invalid_args_message(std::string_view command, std::string_view key, std::string_view text);
std::string missing_key_message(std::string_view command, std::string_view key);

// The value under `key`, null included, read as T.
template <class T>
std::expected<T, std::string> read_command_arg(const nlohmann::json& args, std::string_view command,
                                               std::string_view key) {
    auto found = args.is_object() ? args.find(key) : args.end();
    if (!args.is_object() || found == args.end())
        return std::unexpected(invalid_args_message(command, key, missing_key_message(command, key)));
    auto value = from_value<T>(*found);
    if (!value)
        return std::unexpected(invalid_args_message(command, key, value.error().message));
    return std::move(*value);
}

// An argument the command may go without: absent or null reads as nothing.
template <class T>
std::expected<std::optional<T>, std::string>
read_optional_command_arg(const nlohmann::json& args, std::string_view command, std::string_view key) {
    if (!args.is_object() || !args.contains(key) || args.at(key).is_null())
        return std::optional<T>();
    auto value = read_command_arg<T>(args, command, key);
    if (!value)
        return std::unexpected(std::move(value).error());
    return std::optional<T>(std::move(*value));
}

// The arguments of one call, read by key under the command's name.
class CommandArgs {
  public:
    CommandArgs(const nlohmann::json& values, std::string_view command)
        : m_values(values), m_command(command) {}

    template <class T>
    std::expected<T, std::string> required(std::string_view key) const {
        return read_command_arg<T>(m_values, m_command, key);
    }
    template <class T>
    std::expected<std::optional<T>, std::string> optional(std::string_view key) const {
        return read_optional_command_arg<T>(m_values, m_command, key);
    }

    std::string_view command() const { return m_command; }

  private:
    const nlohmann::json& m_values;
    std::string_view m_command;
};

} // namespace base::json
