/*
 * Carries a chat's settings and messages into the JSON a provider reads. The chat code fills one
 * of the two request records, and the JSON writer finds its keys through the record_description
 * overload for that type, as it does for the records nested inside. Keys marked omit_when_absent()
 * disappear when their member is empty; the others are part of every body.
 */
#pragma once
// The two request bodies the chat sends: the OpenAI chat-completions form
// (the maker's server and OpenAI-compatible endpoints) and the local model
// server's own form. Both are written as compact JSON.

#include "base/json/fields.hpp"
#include "kerbwise/llm/chat_request.hpp"
#include "kerbwise/llm/tool_definition.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kerbwise::llm {

struct OpenAIChatRequest {
    std::string model;
    std::vector<ChatMessageDTO> messages;
    // Absent and empty differ: without a value the key is left out, while an empty list is still
    // written, together with its tool_choice.
    std::optional<std::vector<ToolDefinition>> tools;
    std::optional<std::string> tool_choice; // "auto" whenever tools are sent
    // Set for a custom endpoint only; the cloud chat leaves it out of its body.
    std::optional<float> temperature;
    std::uint32_t max_tokens = 0;
    bool stream = false;
};

// Holds text only, so tool calls and their ids have no place here, and a message without content
// is sent with an empty string.
struct OllamaMessage {
    std::string role;
    std::string content;
};

struct OllamaOptions {
    float temperature = 0;
    // Receives the max_tokens setting, 1024 unless the page changed it.
    std::uint32_t num_predict = 0;
};

struct OllamaChatRequest {
    std::string model;
    std::vector<OllamaMessage> messages;
    // Stays false because the reply is read as one complete JSON document.
    bool stream = false;
    OllamaOptions options;
};

constexpr auto record_description(std::type_identity<OpenAIChatRequest>) {
    using R = OpenAIChatRequest;
    return base::json::record<R>(
        "OpenAIChatRequest", base::json::field<&R::model>("model"),
        base::json::field<&R::messages>("messages"), base::json::field<&R::tools>("tools").omit_when_absent(),
        base::json::field<&R::tool_choice>("tool_choice").omit_when_absent(),
        base::json::field<&R::temperature>("temperature").omit_when_absent(),
        base::json::field<&R::max_tokens>("max_tokens"), base::json::field<&R::stream>("stream"));
}

constexpr auto record_description(std::type_identity<OllamaMessage>) {
    using R = OllamaMessage;
    return base::json::record<R>("OllamaMessage", base::json::field<&R::role>("role"),
                                 base::json::field<&R::content>("content"));
}

constexpr auto record_description(std::type_identity<OllamaOptions>) {
    using R = OllamaOptions;
    return base::json::record<R>("OllamaOptions", base::json::field<&R::temperature>("temperature"),
                                 base::json::field<&R::num_predict>("num_predict"));
}

// Temperature and token limit sit in the nested "options" object here, not at the top level as in
// the OpenAI form.
constexpr auto record_description(std::type_identity<OllamaChatRequest>) {
    using R = OllamaChatRequest;
    return base::json::record<R>("OllamaChatRequest", base::json::field<&R::model>("model"),
                                 base::json::field<&R::messages>("messages"),
                                 base::json::field<&R::stream>("stream"),
                                 base::json::field<&R::options>("options"));
}

} // namespace kerbwise::llm
