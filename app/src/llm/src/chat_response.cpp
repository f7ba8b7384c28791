/*
 * Turns a provider's tool-call array into records the page can use, dropping an unusable entry
 * rather than failing the whole reply, so the result may be shorter than the input or empty.
 */
#include "kerbwise/llm/chat_response.hpp"

#include "base/json/read.hpp"

namespace kerbwise::llm {

std::vector<ToolCall> parse_tool_calls(const nlohmann::json& tool_calls) {
    std::vector<ToolCall> calls;
    if (!tool_calls.is_array())
        return calls;
    for (const auto& element : tool_calls) {
        if (!element.is_object())
            continue;
        auto id = element.find("id");
        auto function = element.find("function");
        if (id == element.end() || !id->is_string() || function == element.end() || !function->is_object())
            continue;
        auto name = function->find("name");
        auto arguments = function->find("arguments");
        if (name == function->end() || !name->is_string() || arguments == function->end() ||
            !arguments->is_string())
            continue;
        // The arguments are JSON inside a string: the text {"lap":3} becomes an object, while a
        // cut-off {"lap": drops this call alone. get_ref throws on any other type, hence the
        // string check before it.
        auto parsed = base::json::from_text<nlohmann::json>(arguments->get_ref<const std::string&>());
        if (!parsed)
            continue;
        calls.push_back({id->get<std::string>(), name->get<std::string>(), std::move(*parsed)});
    }
    return calls;
}

} // namespace kerbwise::llm
