/*
 * Stands in for the sound system with devices, failures and sample buffers that the caller
 * supplies. A stream is counted as open when built, becomes the delivery target in `play`, and
 * gives both up in its destructor. `deliver` and `fail_stream` then run its handlers on the
 * caller's thread. `m_mutex` guards the settings and counters, while `m_delivery` keeps a stream
 * alive during a handler call; where both are taken one after the other, `m_delivery` comes first.
 */
#include "kerbwise/audio/fake_audio_input.hpp"

namespace kerbwise::audio {

class FakeInputStream final : public InputStream {
  public:
    FakeInputStream(FakeAudioInput& input, InputDataHandler on_data, StreamErrorHandler on_error)
        : m_input(input), m_playing{std::move(on_data), std::move(on_error)} {}

    ~FakeInputStream() override {
        // Taking `m_delivery` waits for a handler call in progress, so `deliver` never uses a
        // destroyed stream.
        std::scoped_lock lock(m_input.m_delivery, m_input.m_mutex);
        // A newer stream may have taken over delivery; releasing an older one must not silence it.
        if (m_input.m_playing == &m_playing)
            m_input.m_playing = nullptr;
        --m_input.m_open_streams;
        m_playing = {}; // the handlers go before release returns
        m_input.m_changed.notify_all();
    }

    std::expected<void, std::string> play() override {
        std::lock_guard lock(m_input.m_mutex);
        // The stream stays counted as open after this failure, until it is destroyed.
        if (m_input.m_play_error)
            return std::unexpected(*m_input.m_play_error);
        m_input.m_playing = &m_playing;
        m_input.m_changed.notify_all();
        return {};
    }

  private:
    // A plain reference: the input must outlive its streams.
    FakeAudioInput& m_input;
    FakeAudioInput::Playing m_playing;
};

void FakeAudioInput::set_devices(std::vector<Device> devices, std::optional<std::size_t> default_index) {
    std::lock_guard lock(m_mutex);
    m_devices = std::move(devices);
    m_default = default_index;
}

void FakeAudioInput::fail_listing(std::optional<std::string> error) {
    std::lock_guard lock(m_mutex);
    m_listing_error = std::move(error);
}

void FakeAudioInput::fail_build(std::optional<std::string> error) {
    std::lock_guard lock(m_mutex);
    m_build_error = std::move(error);
}

void FakeAudioInput::fail_play(std::optional<std::string> error) {
    std::lock_guard lock(m_mutex);
    m_play_error = std::move(error);
}

std::expected<std::vector<AudioDevice>, std::string> FakeAudioInput::input_devices() {
    std::lock_guard lock(m_mutex);
    if (m_listing_error)
        return std::unexpected(*m_listing_error);
    std::vector<AudioDevice> devices;
    for (const auto& device : m_devices)
        devices.push_back(device.device);
    return devices;
}

std::optional<AudioDevice> FakeAudioInput::default_input_device() {
    std::lock_guard lock(m_mutex);
    // An index past the end counts as no default, such as 2 with two devices.
    if (!m_default || *m_default >= m_devices.size())
        return std::nullopt;
    return m_devices[*m_default].device;
}

std::expected<InputConfig, std::string> FakeAudioInput::default_input_config(const AudioDevice& device) {
    std::lock_guard lock(m_mutex);
    // Matched by id, so a device removed by `set_devices` after it was listed gives the error
    // below.
    for (const auto& known : m_devices)
        if (known.device.id == device.id)
            return known.config;
    return std::unexpected(std::string("the device is gone"));
}

std::expected<std::unique_ptr<InputStream>, std::string>
FakeAudioInput::build_input_stream(const AudioDevice& device, InputConfig config, InputDataHandler on_data,
                                   StreamErrorHandler on_error) {
    std::lock_guard lock(m_mutex);
    if (m_build_error)
        return std::unexpected(*m_build_error);
    // Recorded after the failure check, so a refused build leaves the previous stream's entry in
    // place.
    m_last_stream = std::pair(device.id, config);
    ++m_open_streams;
    m_changed.notify_all();
    return std::make_unique<FakeInputStream>(*this, std::move(on_data), std::move(on_error));
}

bool FakeAudioInput::wait_for_playing(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_playing != nullptr; });
}

bool FakeAudioInput::deliver(std::span<const float> interleaved) {
    std::lock_guard delivery(m_delivery);
    Playing* playing;
    {
        // `m_mutex` is released before the handler runs, as the handler may block in `send`; the
        // waiting and query methods stay usable meanwhile.
        std::lock_guard lock(m_mutex);
        playing = m_playing;
    }
    if (!playing || playing->failed)
        return false;
    playing->on_data(interleaved);
    // True means the handler was called, not that it kept the samples.
    return true;
}

void FakeAudioInput::fail_stream(std::string_view text) {
    // Both locks are held while the error handler runs, so that handler must not call back into
    // this input.
    std::lock_guard delivery(m_delivery);
    std::lock_guard lock(m_mutex);
    if (m_playing && !m_playing->failed) {
        m_playing->failed = true; // the backend delivers nothing after an error
        m_playing->on_error(text);
    }
}

int FakeAudioInput::open_streams() const {
    std::lock_guard lock(m_mutex);
    return m_open_streams;
}

bool FakeAudioInput::wait_for_open_streams(int count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // Waits for an exact count; one that is reached and left again before this thread wakes is
    // missed.
    return m_changed.wait_for(lock, timeout, [&] { return m_open_streams == count; });
}

std::optional<std::pair<std::string, InputConfig>> FakeAudioInput::last_stream() const {
    std::lock_guard lock(m_mutex);
    return m_last_stream;
}

} // namespace kerbwise::audio
