#pragma once
// The payload of "model-download-progress".

#include "base/json/fields.hpp"
#include "kerbwise/event_sink.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace kerbwise::models {

inline constexpr std::string_view model_download_progress_event = "model-download-progress";

struct ModelDownloadProgress {
    std::string model;                  // the model's name
    std::uint64_t downloaded_bytes = 0; // written to the temporary file so far
    std::uint64_t total_bytes = 0;      // the length the response states, else 0
    float percent = 0.0f;
    std::string status;
};

constexpr auto record_description(std::type_identity<ModelDownloadProgress>) {
    using base::json::field;
    return base::json::record<ModelDownloadProgress>(
        "ModelDownloadProgress", field<&ModelDownloadProgress::model>("model"),
        field<&ModelDownloadProgress::downloaded_bytes>("downloaded_bytes"),
        field<&ModelDownloadProgress::total_bytes>("total_bytes"),
        field<&ModelDownloadProgress::percent>("percent"), field<&ModelDownloadProgress::status>("status"));
}

void emit_download_progress(EventSink& events, const ModelDownloadProgress& progress);

} // namespace kerbwise::models
