/*
 * Carries one model's state to the page as JSON. record_description ties each member to its key,
 * the keys are written in the order given there, and an empty path is written as null.
 */
#pragma once
// One entry of list_whisper_models.

#include "base/json/fields.hpp"

#include <optional>
#include <string>

namespace kerbwise::models {

struct WhisperModelInfo {
    std::string name;
    std::string size;
    bool downloaded = false;
    std::optional<std::string> path; // the model file, when downloaded
};

constexpr auto record_description(std::type_identity<WhisperModelInfo>) {
    using base::json::field;
    return base::json::record<WhisperModelInfo>(
        "WhisperModelInfo", field<&WhisperModelInfo::name>("name"), field<&WhisperModelInfo::size>("size"),
        field<&WhisperModelInfo::downloaded>("downloaded"), field<&WhisperModelInfo::path>("path"));
}

} // namespace kerbwise::models
