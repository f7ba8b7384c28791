#pragma once
// The voice recorder's commands: list_audio_devices (answered in place),
// set_input_device, is_recording, start_recording and stop_recording, whose
// WAV answers the page as bytes (a Uint8Array), not as numbers.

#include "desktop/async_runtime.hpp"
#include "kerbwise/audio/audio_input.hpp"
#include "kerbwise/audio/recorder_state.hpp"
#include "kerbwise/audio/recording_monitor.hpp"
#include "kerbwise/command_router.hpp"
#include "kerbwise/event_sink.hpp"

#include <chrono>
#include <functional>
#include <memory>

namespace kerbwise::audio {

inline constexpr std::string_view already_recording_message = "Already recording";
inline constexpr std::string_view no_input_device_message = "No input device available";
inline constexpr std::string_view no_audio_recorded_message = "No audio recorded";

// How long stop_recording waits for the capture to release its stream and
// the monitor to take every chunk still queued (normally a few milliseconds).
inline constexpr std::chrono::milliseconds recording_end_bound{500};

struct RecorderServices {
    std::shared_ptr<AudioInput> input;
    std::shared_ptr<EventSink> events;
    desktop::AsyncRuntime* runtime = nullptr; // runs the monitors
    MonotonicClock clock = default_monotonic_clock();
    // Told when a recording is about to start (a transcription of the one
    // before is then of no use); may be empty.
    std::function<void()> recording_starts = {};
};

base::CommandResult list_audio_devices(AudioInput& input);

asio::awaitable<base::CommandResult> set_input_device(nlohmann::json args, RecorderState state);
asio::awaitable<base::CommandResult> is_recording(RecorderState state);
asio::awaitable<base::CommandResult> start_recording(std::shared_ptr<const RecorderServices> services,
                                                     RecorderState state);
asio::awaitable<base::CommandResult> stop_recording(RecorderState state);

// The recorder's state is the caller's when given (a test or benchmark that
// looks at the samples), else made here.
std::expected<void, std::string> provide_audio_commands(AppCommandRouter& router, RecorderServices services,
                                                        RecorderState state = {});

} // namespace kerbwise::audio
