#pragma once
// What the page sends to chat_with_llm: the conversation and the tools it
// offers. These records keep the snake_case keys of the OpenAI chat form on
// the page's side as on the wire. A message's optional members are left out
// when absent, as the providers expect them.

#include "base/json/fields.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace kerbwise::llm {

struct ToolCallFunctionDTO {
    std::string name;
    std::string arguments; // the arguments as JSON text
};

struct ToolCallDTO {
    std::string id;
    std::optional<std::string> type; // "function" when the page leaves it out
    ToolCallFunctionDTO function;
};

struct ChatMessageDTO {
    std::string role; // "system", "user", "assistant" or "tool", as the page sends it
    std::optional<std::string> content;
    std::optional<std::vector<ToolCallDTO>> tool_calls;
    std::optional<std::string> tool_call_id;
    std::optional<std::string> name;
};

struct LLMChatRequest {
    std::vector<ChatMessageDTO> messages;
    // Tool definitions as the page sent them; each is read as a
    // ToolDefinition when the chat is prepared, and left out if it does not read.
    std::optional<std::vector<nlohmann::json>> tools;
};

constexpr auto record_description(std::type_identity<ToolCallFunctionDTO>) {
    using R = ToolCallFunctionDTO;
    return base::json::record<R>("ToolCallFunctionDTO", base::json::field<&R::name>("name"),
                                 base::json::field<&R::arguments>("arguments"));
}

constexpr auto record_description(std::type_identity<ToolCallDTO>) {
    using R = ToolCallDTO;
    return base::json::record<R>("ToolCallDTO", base::json::field<&R::id>("id"),
                                 base::json::field<&R::type>("type").omit_when_absent(),
                                 base::json::field<&R::function>("function"));
}

constexpr auto record_description(std::type_identity<ChatMessageDTO>) {
    using R = ChatMessageDTO;
    return base::json::record<R>("ChatMessageDTO", base::json::field<&R::role>("role"),
                                 base::json::field<&R::content>("content").omit_when_absent(),
                                 base::json::field<&R::tool_calls>("tool_calls").omit_when_absent(),
                                 base::json::field<&R::tool_call_id>("tool_call_id").omit_when_absent(),
                                 base::json::field<&R::name>("name").omit_when_absent());
}

constexpr auto record_description(std::type_identity<LLMChatRequest>) {
    using R = LLMChatRequest;
    return base::json::record<R>("LLMChatRequest", base::json::field<&R::messages>("messages"),
                                 base::json::field<&R::tools>("tools"));
}

} // namespace kerbwise::llm
