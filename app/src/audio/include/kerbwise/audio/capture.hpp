#pragma once
// Capture of one recording: the device choice, the capture thread that keeps
// the stream open until the recording is stopped, and the stream's handlers,
// which turn every buffer into a 16 kHz mono chunk for the monitor.

#include "kerbwise/audio/audio_input.hpp"
#include "kerbwise/audio/chunk_channel.hpp"
#include "kerbwise/audio/recorder_state.hpp"
#include "kerbwise/audio/recording.hpp"

#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace kerbwise::audio {

// The first listed device whose name equals the stored one byte for byte,
// else the default device. A failed listing falls back silently.
std::optional<AudioDevice> choose_input_device(AudioInput& input, SelectedDevice& selected);

// on_input_data: owns the channel's only sending end, so releasing the
// stream (which destroys its handlers) ends the channel.
class CaptureHandler {
  public:
    CaptureHandler(std::shared_ptr<const Recording> recording, ChunkSender sender, InputConfig source,
                   std::uint32_t target_rate)
        : m_recording(std::move(recording)), m_sender(std::move(sender)), m_source(source),
          m_target_rate(target_rate) {}

    // Buffers after the recording's stop are dropped; a send blocks while
    // the channel is full and fails silently once the monitor has ended.
    void operator()(std::span<const float> interleaved);

  private:
    std::shared_ptr<const Recording> m_recording;
    ChunkSender m_sender;
    InputConfig m_source;
    std::uint32_t m_target_rate;
};

void on_stream_error(std::string_view text);

struct CaptureContext {
    std::shared_ptr<AudioInput> input;
    AudioDevice device;
    InputConfig config;
    std::uint32_t target_rate;
    std::shared_ptr<Recording> recording;
    ChunkSender sender;
};

// The capture thread's body: builds and plays the stream, keeps it until
// the recording is stopped, then releases it. A stream that cannot be built
// or played is logged as a stream error and the thread ends, which ends the
// channel, so the monitor ends too.
void start_capture(CaptureContext context);

} // namespace kerbwise::audio
