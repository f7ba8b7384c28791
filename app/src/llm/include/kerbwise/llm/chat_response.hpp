#pragma once
// What chat_with_llm answers, and the reading of tool calls out of a
// provider's reply.

#include "base/json/fields.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace kerbwise::llm {

struct ToolCall {
    std::string id;
    std::string name;
    nlohmann::json arguments; // parsed from the reply's arguments text
};

struct LLMChatResponse {
    std::string content;                             // empty when the reply had none
    std::optional<std::vector<ToolCall>> tool_calls; // null when the reply carried no tool-call list
    std::optional<std::string> finish_reason;
};

// A tool call reaches the page as a key-ordered object.
constexpr auto record_description(std::type_identity<ToolCall>) {
    using R = ToolCall;
    return base::json::record<R>("ToolCall", base::json::field<&R::arguments>("arguments"),
                                 base::json::field<&R::id>("id"), base::json::field<&R::name>("name"));
}

constexpr auto record_description(std::type_identity<LLMChatResponse>) {
    using R = LLMChatResponse;
    return base::json::record<R>("LLMChatResponse", base::json::field<&R::content>("content"),
                                 base::json::field<&R::tool_calls>("tool_calls"),
                                 base::json::field<&R::finish_reason>("finish_reason"));
}

// The readable calls of a reply's "tool_calls" array, in order. A call is
// left out unless "id" is a string, "function" an object with a string
// "name", and "function"."arguments" a text holding exactly one JSON value.
std::vector<ToolCall> parse_tool_calls(const nlohmann::json& tool_calls);

} // namespace kerbwise::llm
