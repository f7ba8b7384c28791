#pragma once
// What a command of the page's bridge answers: the JSON text of its result,
// or the error text that the page receives as the rejection of its call.

#include "base/json/write.hpp"

#include <expected>
#include <string>

namespace base {

using CommandResult = std::expected<std::string, std::string>;

template <class T>
CommandResult answer(const T& value) {
    return json::to_json(value);
}

inline CommandResult answer_null() { return std::string("null"); }

inline CommandResult refuse(std::string text) { return std::unexpected(std::move(text)); }

} // namespace base
