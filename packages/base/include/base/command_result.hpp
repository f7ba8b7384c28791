#pragma once
// What a command of the page's bridge answers: the JSON text of its result,
// or the error text that the page receives as the rejection of its call. An
// answer of raw bytes (a recording, synthesised speech) crosses the bridge as
// bytes, not as a JSON array of numbers: it is the bytes behind one NUL
// character, which no JSON text begins with.

#include "base/json/write.hpp"

#include <cstdint>
#include <exception>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace base {

using CommandResult = std::expected<std::string, std::string>;

template <class T>
CommandResult answer(const T& value) {
    return json::to_json(value);
}

inline CommandResult answer_null() {
    return std::string("null");
}

inline CommandResult refuse(std::string text) {
    return std::unexpected(std::move(text));
}

inline CommandResult answer_bytes(std::string_view bytes) {
    std::string marked(1, '\0');
    marked.append(bytes);
    return marked;
}
inline CommandResult answer_bytes(std::span<const std::uint8_t> bytes) {
    return answer_bytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Whether an answer's text is bytes, and the bytes themselves.
inline bool is_bytes_answer(std::string_view answer) {
    return !answer.empty() && answer.front() == '\0';
}
inline std::string_view bytes_of_answer(std::string_view answer) {
    return answer.substr(1);
}

// "Command {name} failed: {what}": the answer of a command whose body threw
// (running out of memory included) instead of answering.
std::string command_failed_message(std::string_view name, std::exception_ptr error);

} // namespace base
