#pragma once
// A scripted audio input for tests and benchmarks: devices with names that
// may not be readable, a listing or a format that fails, and a stream whose
// buffers and errors the test delivers itself, on its own thread (which
// plays the backend's stream thread). Not part of the program.

#include "kerbwise/audio/audio_input.hpp"

#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <mutex>

namespace kerbwise::audio {

class FakeAudioInput final : public AudioInput {
  public:
    struct Device {
        AudioDevice device;
        std::expected<InputConfig, std::string> config = InputConfig{1, 16000};
    };

    // The script; change it between recordings.
    void set_devices(std::vector<Device> devices, std::optional<std::size_t> default_index = 0);
    void fail_listing(std::optional<std::string> error);
    void fail_build(std::optional<std::string> error);
    void fail_play(std::optional<std::string> error);

    std::expected<std::vector<AudioDevice>, std::string> input_devices() override;
    std::optional<AudioDevice> default_input_device() override;
    std::expected<InputConfig, std::string> default_input_config(const AudioDevice& device) override;
    std::expected<std::unique_ptr<InputStream>, std::string>
    build_input_stream(const AudioDevice& device, InputConfig config, InputDataHandler on_data,
                       StreamErrorHandler on_error) override;

    // The stream side, as the backend's thread would call it.
    bool wait_for_playing(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // False when no stream plays; blocks while the recording's channel is full.
    bool deliver(std::span<const float> interleaved);
    bool deliver(std::initializer_list<float> interleaved) {
        return deliver(std::span<const float>(interleaved.begin(), interleaved.size()));
    }
    void fail_stream(std::string_view text);

    int open_streams() const;
    bool wait_for_open_streams(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // The device id and format of the last stream built.
    std::optional<std::pair<std::string, InputConfig>> last_stream() const;

  private:
    friend class FakeInputStream;
    struct Playing {
        InputDataHandler on_data;
        StreamErrorHandler on_error;
        bool failed = false;
    };

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Device> m_devices;
    std::optional<std::size_t> m_default;
    std::optional<std::string> m_listing_error, m_build_error, m_play_error;
    std::optional<std::pair<std::string, InputConfig>> m_last_stream;
    int m_open_streams = 0;
    Playing* m_playing = nullptr;
    std::mutex m_delivery; // held while a handler runs, so that releasing waits for it
};

} // namespace kerbwise::audio
