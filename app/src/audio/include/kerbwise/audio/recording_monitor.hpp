#pragma once
// The recording monitor: a runtime task per recording that takes the
// capture's chunks in order, appends them to the shared sample buffer,
// reports each chunk's level to the page and stops taking audio at the
// duration or buffer-size limit. It never changes the recording flag: after
// a limit the page stops the recording itself.

#include "kerbwise/audio/chunk_channel.hpp"
#include "kerbwise/audio/recording.hpp"
#include "kerbwise/event_sink.hpp"
#include "kerbwise/monotonic_clock.hpp"
#include "kerbwise/shared_state.hpp"

#include <asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <span>
#include <string_view>

namespace kerbwise::audio {

inline constexpr std::string_view audio_level_event = "audio-level";
inline constexpr std::string_view recording_limit_event = "recording-limit-reached";

inline constexpr std::chrono::seconds max_recording_duration{60};
inline constexpr std::size_t max_recording_samples = 960'000; // 60 s at 16 kHz

// The mean absolute sample, summed in order in 32-bit float; not a number
// for an empty chunk.
float chunk_level(std::span<const float> chunk);

struct MonitorContext {
    std::shared_ptr<EventSink> events;
    MonotonicClock clock;
    std::chrono::steady_clock::time_point start;
    std::shared_ptr<Recording> recording;
    Shared<std::vector<float>> buffer;
};

asio::awaitable<void> run_recording_monitor(MonitorContext context, ChunkReceiver chunks);

} // namespace kerbwise::audio
