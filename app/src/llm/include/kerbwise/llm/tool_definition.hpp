#pragma once
// One tool offered to the model. Its parameters (a JSON schema) pass through
// unchanged, their object members written in ascending key order.

#include "base/json/fields.hpp"

#include <nlohmann/json.hpp>
#include <string>

namespace kerbwise::llm {

struct FunctionDefinition {
    std::string name;
    std::string description;
    nlohmann::json parameters; // any value, null included; the key must be there
};

struct ToolDefinition {
    std::string type; // sent as the page gave it
    FunctionDefinition function;
};

constexpr auto record_description(std::type_identity<FunctionDefinition>) {
    using R = FunctionDefinition;
    return base::json::record<R>("FunctionDefinition", base::json::field<&R::name>("name"),
                                 base::json::field<&R::description>("description"),
                                 base::json::field<&R::parameters>("parameters"));
}

constexpr auto record_description(std::type_identity<ToolDefinition>) {
    using R = ToolDefinition;
    return base::json::record<R>("ToolDefinition", base::json::field<&R::type>("type"),
                                 base::json::field<&R::function>("function"));
}

} // namespace kerbwise::llm
