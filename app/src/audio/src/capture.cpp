/*
 * Runs one recording's capture on the calling thread, from opening the stream to releasing it.
 * `start_capture` moves the channel's sender into a `CaptureHandler`, which turns device buffers
 * into chunks, and then blocks until the recording is stopped. A failed build or start is logged
 * and leaves by the same path.
 */
#include "kerbwise/audio/capture.hpp"

#include "kerbwise/audio/log.hpp"
#include "kerbwise/audio/sample_conversion.hpp"

#include <condition_variable>
#include <mutex>

namespace kerbwise::audio {

// A chosen name that is not listed, or a listing that fails, falls back to the default device; of
// equal names the first wins.
std::optional<AudioDevice> choose_input_device(AudioInput& input, SelectedDevice& selected) {
    std::lock_guard lock(selected.mutex);
    if (selected.name) {
        if (auto devices = input.input_devices()) {
            for (auto& device : *devices)
                if (device.name && *device.name == *selected.name)
                    return std::move(device);
        }
    }
    return input.default_input_device();
}

void CaptureHandler::operator()(std::span<const float> interleaved) {
    if (m_recording->stopped())
        return;
    (void)m_sender.send(to_chunk(interleaved, m_source.channels, m_source.sample_rate, m_target_rate));
}

void on_stream_error(std::string_view text) {
    audio_log.error("Audio stream error: {}", text);
}

namespace {
void wait_until_stopped(std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // The predicate never holds, so only the stop request ends this wait, even one made earlier; a
    // stream error does not.
    wake.wait(lock, stop, [] { return false; });
}
} // namespace

void start_capture(CaptureContext context) {
    auto recording = context.recording;
    {
        CaptureHandler handler(recording, std::move(context.sender), context.config, context.target_rate);
        auto stream = context.input->build_input_stream(context.device, context.config, std::move(handler),
                                                        on_stream_error);
        if (!stream) {
            on_stream_error(stream.error());
        } else if (auto played = (*stream)->play(); !played) {
            on_stream_error(played.error());
        } else {
            wait_until_stopped(recording->stop_token());
        }
    } // the stream is released here: no handler runs after this, and the sender is gone
    // Reached after a failure too: the recording's end is set by the second such call, so skipping
    // this one would leave its waiters to time out.
    recording->part_ended();
}

} // namespace kerbwise::audio
