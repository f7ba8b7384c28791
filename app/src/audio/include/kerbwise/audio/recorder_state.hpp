#pragma once
// The voice recorder's own state: whether it records, the chosen input
// device, the latest recording, and the samples of the recording in
// progress. Lock rule: `recorder` before `audio_buffer`.

#include "kerbwise/audio/recording.hpp"
#include "kerbwise/shared_state.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kerbwise::audio {

// The input device chosen for recording; a plain (blocking) mutex, held only
// while the name is read or written.
struct SelectedDevice {
    std::mutex mutex;
    std::optional<std::string> name; // none: the system's default input
};

// The samples of the WAV the last stop_recording answered (its 16-bit
// values read back), kept for a transcription on this machine until the next
// recording starts; only the last one is kept.
struct KeptRecording {
    std::mutex mutex;
    std::shared_ptr<const std::vector<float>> samples; // none: nothing to transcribe
};

struct AudioRecorderState {
    std::shared_ptr<std::atomic<bool>> recording = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<SelectedDevice> selected_device = std::make_shared<SelectedDevice>();
    std::uint32_t sample_rate = 16000;
    std::uint16_t channels = 1;
    // The latest recording's own stop signal and end; the next start takes
    // the sample buffer from it.
    std::shared_ptr<Recording> last_recording;
};

struct RecorderState {
    Shared<AudioRecorderState> recorder = make_shared_state<AudioRecorderState>();
    Shared<std::vector<float>> audio_buffer = make_shared_state<std::vector<float>>();
    std::shared_ptr<KeptRecording> kept = std::make_shared<KeptRecording>();
};

} // namespace kerbwise::audio
