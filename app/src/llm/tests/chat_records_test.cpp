// The chat records as the page sends them: strict types, the array form of
// a record with its exact length, the first error ending the read, and the
// reading of tool calls out of a provider's reply.

#include "base/json/command_args.hpp"
#include "base/json/write.hpp"
#include "kerbwise/llm/chat_request.hpp"
#include "kerbwise/llm/chat_response.hpp"
#include "kerbwise/llm/tool_definition.hpp"

#include <gtest/gtest.h>

namespace {

using kerbwise::llm::LLMChatRequest;
using nlohmann::json;

// Wraps the text as the "request" argument of chat_with_llm, so the errors carry the same prefix
// as in the real command. The text itself must be valid JSON, or json::parse throws.
std::expected<LLMChatRequest, std::string> read_request(const char* text) {
    return base::json::read_command_arg<LLMChatRequest>(json{{"request", json::parse(text)}}, "chat_with_llm",
                                                        "request");
}

TEST(ChatRecords, RequestsReadStrictlyAndInEitherForm) {
    struct Case {
        const char* request;
        const char* error; // nullptr: reads
    };
    // The array form lists the members in order and by position: ["user","hi",null,null,null] is a
    // message with role and content, and the two-element array around messages and tools is a
    // whole request. Nulls must be written out, since lengths 2 and 6 are both refused, each with
    // its own text.
    const std::vector<Case> cases = {
        {R"({"messages":[]})", nullptr},
        {R"({"messages":[],"tools":null})", nullptr},
        {R"({"messages":[["user","hi",null,null,null]]})", nullptr},
        {R"([[{"role":"assistant","tool_calls":[["c",null,["n","{}"]]]}],[]])", nullptr},
        {R"({"messages":[{"content":"hi"}]})", "missing field `role`"},
        {R"({"messages":[{"role":"user","content":5}]})", "invalid type: integer `5`, expected a string"},
        {R"({"messages":[["user","hi"]]})",
         "invalid length 2, expected struct ChatMessageDTO with 5 elements"},
        {R"({"messages":[["user","hi",null,null,null,1]]})",
         "invalid length 6, expected fewer elements in array"},
        {R"({"messages":[{"role":"user","tool_calls":[{"id":"c","function":{"name":"n"}}]}]})",
         "missing field `arguments`"},
        {R"({"messages":[{"role":"user","tool_calls":[{"id":"c","function":{"name":"n","arguments":{}}}]}]})",
         "invalid type: map, expected a string"},
        {R"({"messages":{}})", "invalid type: map, expected a sequence"},
        {R"("text")", "invalid type: string \"text\", expected struct LLMChatRequest"},
        {R"({"tools":[]})", "missing field `messages`"},
    };
    for (const auto& c : cases) {
        auto read = read_request(c.request);
        // The error text is evaluated only when the expectation fails, so a successful read is
        // never asked for its error.
        if (!c.error) {
            EXPECT_TRUE(read) << c.request << ": " << read.error();
            continue;
        }
        ASSERT_FALSE(read) << c.request;
        // The whole text is compared, so a change in the prefix or in the reader's wording fails
        // here.
        EXPECT_EQ(read.error(), std::string("invalid args `request` for command `chat_with_llm`: ") + c.error)
            << c.request;
    }
}

TEST(ChatRecords, ToolDefinitionsNeedEveryMemberButParametersMayBeNull) {
    using kerbwise::llm::ToolDefinition;
    auto tool = base::json::from_value<ToolDefinition>(json::parse(
        R"({"type":"function","function":{"name":"n","description":"d","parameters":{"type":"object","properties":{"b":1,"a":2}}}})"));
    ASSERT_TRUE(tool);
    // The record's own members keep their declared order, while the free JSON in parameters comes
    // out sorted: "b","a" is written as "a","b", and "properties" moves before "type".
    EXPECT_EQ(
        base::json::to_json(*tool),
        R"({"type":"function","function":{"name":"n","description":"d","parameters":{"properties":{"a":2,"b":1},"type":"object"}}})");
    // Null counts as present, and the type may be any string.
    EXPECT_TRUE(base::json::from_value<ToolDefinition>(
        json::parse(R"({"type":"x","function":{"name":"n","description":"d","parameters":null}})")));
    // In turn: parameters missing, description missing, type missing, an array that is too short,
    // and a value that is no record at all.
    for (const char* unreadable :
         {R"({"type":"function","function":{"name":"n","description":"d"}})",
          R"({"type":"function","function":{"name":"n","parameters":{}}})",
          R"({"function":{"name":"n","description":"d","parameters":{}}})", R"(["function"])", R"(7)"})
        EXPECT_FALSE(base::json::from_value<ToolDefinition>(json::parse(unreadable))) << unreadable;
}

// One bad entry must not cost the others. Left out are the numeric id, the numeric name, the
// function that is a string, the arguments that are not JSON, and the bare string.
TEST(ChatRecords, ToolCallsOfAReplyThatDoNotReadAreLeftOut) {
    auto calls = kerbwise::llm::parse_tool_calls(json::parse(R"([
        {"id":"a","function":{"name":"n","arguments":"{\"x\":[1,2]}"}},
        {"id":1,"function":{"name":"n","arguments":"{}"}},
        {"id":"b","function":{"name":7,"arguments":"{}"}},
        {"id":"c","function":"n"},
        {"id":"d","function":{"name":"n","arguments":"not json"}},
        {"id":"e","function":{"name":"n","arguments":" \"text\"\t"}},
        {"id":"f","type":"other","function":{"name":"n","arguments":"null"}},
        "junk"])"));
    // Arguments arrive as text and are parsed once more, so "{\"x\":[1,2]}" becomes an object. Any
    // JSON value will do, blanks around it are allowed, and a missing or unknown type does not
    // matter: a, e and f remain, in their order.
    EXPECT_EQ(base::json::to_json(calls),
              R"([{"arguments":{"x":[1,2]},"id":"a","name":"n"},)"
              R"({"arguments":"text","id":"e","name":"n"},{"arguments":null,"id":"f","name":"n"}])");
    EXPECT_TRUE(kerbwise::llm::parse_tool_calls(json::array()).empty());
}

} // namespace
