#pragma once
// One model file's download: streamed piece by piece into "<file>.tmp" in
// the models folder, flushed to disk, then renamed over the model file, so
// that the model file only ever appears whole. Progress goes to the page as
// it arrives, at most one event per 100 ms besides the first and the last.
// Blocking: run it on the runtime's blocking pool.

#include "kerbwise/event_sink.hpp"
#include "kerbwise/monotonic_clock.hpp"

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

namespace kerbwise::models {

inline constexpr std::chrono::milliseconds progress_interval{100};

struct ModelDownload {
    std::string model; // the name the events carry
    std::string url;
    std::filesystem::path target;
    std::filesystem::path temporary;
};

std::expected<void, std::string> download_model_file(const ModelDownload& download, EventSink& events,
                                                     const MonotonicClock& clock);

} // namespace kerbwise::models
