#pragma once
// What capture needs of the sound system: the input devices, the default
// one and its native format, and a stream of 32-bit float buffers from it.
// The PulseAudio backend (also served by PipeWire) is the program's; tests
// script a fake one.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kerbwise::audio {

struct AudioDevice {
    std::string id;                  // the backend's own name for the device
    std::optional<std::string> name; // the name shown and stored; nothing when it cannot be read
};

// A device's native format; capture asks for exactly this, so that the
// backend never converts and our own conversion decides every sample.
struct InputConfig {
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
};

// One buffer of interleaved samples (frames times channels). Called on the
// backend's own thread, never a runtime worker, so it may block.
using InputDataHandler = std::move_only_function<void(std::span<const float> interleaved)>;
// A stream error with its display text; no buffer follows it.
using StreamErrorHandler = std::move_only_function<void(std::string_view text)>;

// A built input stream. Destroying it releases it: when the destructor
// returns no handler runs any more and both handlers have been destroyed.
class InputStream {
  public:
    virtual ~InputStream() = default;
    // Starts delivery.
    virtual std::expected<void, std::string> play() = 0;
};

class AudioInput {
  public:
    virtual ~AudioInput() = default;

    // The capture devices in a stable order (no monitors of outputs).
    virtual std::expected<std::vector<AudioDevice>, std::string> input_devices() = 0;
    virtual std::optional<AudioDevice> default_input_device() = 0;
    virtual std::expected<InputConfig, std::string> default_input_config(const AudioDevice& device) = 0;
    // 32-bit float, interleaved, at `config`, with the backend's default
    // buffer size (about 10 to 20 ms of audio).
    virtual std::expected<std::unique_ptr<InputStream>, std::string>
    build_input_stream(const AudioDevice& device, InputConfig config, InputDataHandler on_data,
                       StreamErrorHandler on_error) = 0;
};

} // namespace kerbwise::audio
