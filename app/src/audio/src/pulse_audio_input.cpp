/*
 * Implements the audio input on PulseAudio's asynchronous API, made to look synchronous. A
 * `PulseConnection` owns a main-loop thread and a context; callers hold the loop's lock, send a
 * request and sleep in `wait_until` until a callback signals the loop. Queries collect replies
 * into local objects and drop the connection on return. A `PulseInputStream` keeps its connection:
 * `create` prepares the stream, `play` connects it, and from then on the loop thread passes
 * samples and a failure to the handlers.
 */
#include "kerbwise/audio/pulse_audio_input.hpp"

#include "pulse_library.hpp"

#include <cstring>
#include <functional>

namespace kerbwise::audio {

namespace {

constexpr const char* client_name = "Kerbwise";
constexpr const char* stream_name = "Voice recording";
constexpr std::string_view no_answer_message = "the sound server did not answer in time";

// Declare it after the connection it locks, so that it is released first: the connection's
// destructor stops the loop, which must not be done with the lock held.
class LoopLock {
  public:
    explicit LoopLock(pa_threaded_mainloop* loop) : m_loop(loop) { pa_threaded_mainloop_lock(m_loop); }
    ~LoopLock() { pa_threaded_mainloop_unlock(m_loop); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

  private:
    pa_threaded_mainloop* m_loop;
};

void signal_loop(pa_threaded_mainloop* loop) {
    // The 0 means that the callback does not wait for the woken thread to acknowledge. Such
    // callbacks run on the loop thread with the lock held, so the waiter goes on once they are
    // done.
    pa_threaded_mainloop_signal(loop, 0);
}

// One connection to the server with its own main-loop thread. Everything
// that touches the context or its streams holds the loop's lock.
class PulseConnection {
  public:
    static std::expected<std::unique_ptr<PulseConnection>, std::string>
    open(std::chrono::milliseconds reply_timeout) {
        // Comes first because the calls below need the library's functions.
        if (auto loaded = load_pulse_library(); !loaded)
            return std::unexpected(loaded.error());
        // Owned from here on, so an early return cleans up whatever exists so far; the destructor
        // tests both pointers for that.
        std::unique_ptr<PulseConnection> connection(new PulseConnection(reply_timeout));
        connection->m_loop = pa_threaded_mainloop_new();
        if (!connection->m_loop)
            return std::unexpected(std::string("could not create the sound server's main loop"));
        connection->m_context = pa_context_new(pa_threaded_mainloop_get_api(connection->m_loop), client_name);
        if (!connection->m_context)
            return std::unexpected(std::string("could not create a sound server context"));
        // Set before the loop starts and the context connects, so no state change can pass without
        // waking the wait below.
        pa_context_set_state_callback(
            connection->m_context,
            [](pa_context*, void* loop) { signal_loop(static_cast<pa_threaded_mainloop*>(loop)); },
            connection->m_loop);
        if (pa_threaded_mainloop_start(connection->m_loop) < 0)
            return std::unexpected(std::string("could not start the sound server's main loop"));
        LoopLock lock(connection->m_loop);
        pa_context* context = connection->m_context;
        // `PA_CONTEXT_NOAUTOSPAWN` keeps the client from starting a server of its own: where none
        // runs, the result is an error.
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return std::unexpected(connection->last_error());
        bool settled = connection->wait_until([context] {
            auto state = pa_context_get_state(context);
            // A failed or terminated context also ends the wait, so a refused connection is
            // reported at once and not after the reply time.
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        });
        if (!settled)
            return std::unexpected(std::string(no_answer_message));
        if (pa_context_get_state(context) != PA_CONTEXT_READY)
            return std::unexpected(connection->last_error());
        return connection;
    }

    ~PulseConnection() {
        if (m_context) {
            {
                LoopLock lock(m_loop);
                // The callback goes first, so that the disconnect does not signal the loop. The
                // context is released before the loop because it works through that loop's API.
                pa_context_set_state_callback(m_context, nullptr, nullptr);
                pa_context_disconnect(m_context);
                pa_context_unref(m_context);
            }
        }
        if (m_loop) {
            pa_threaded_mainloop_stop(m_loop); // no callback runs once this returns
            pa_threaded_mainloop_free(m_loop);
        }
    }

    pa_threaded_mainloop* loop() const { return m_loop; }
    pa_context* context() const { return m_context; }
    // The context's latest error code as text, so read it before another call can replace it.
    std::string last_error() const { return pa_strerror(pa_context_errno(m_context)); }

    // With the lock held: waits until `done` holds or the reply time is up.
    bool wait_until(const std::function<bool()>& done) {
        // Avoids the timer when the state has already been reached. Never call this from a loop
        // callback: it would block the thread that has to bring the reply.
        if (done())
            return true;
        struct Deadline {
            pa_threaded_mainloop* loop;
            bool passed = false;
        } deadline{m_loop};
        // The deadline is in microseconds of the library's own clock: a reply time of 2000 ms adds
        // 2,000,000.
        pa_time_event* timer = pa_context_rttime_new(
            m_context, pa_rtclock_now() + static_cast<pa_usec_t>(m_reply_timeout.count()) * 1000,
            [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
                auto* deadline = static_cast<Deadline*>(data);
                deadline->passed = true;
                signal_loop(deadline->loop);
            },
            &deadline);
        while (!done() && !deadline.passed)
            pa_threaded_mainloop_wait(m_loop);
        if (timer)
            pa_threaded_mainloop_get_api(m_loop)->time_free(timer);
        // Asked again, so that a reply arriving together with the deadline still counts.
        return done();
    }

    // With the lock held: waits for a request's replies.
    bool finish(pa_operation* operation) {
        // A null operation means the request could not be sent. Callers report it with the same
        // message as a missing answer.
        if (!operation)
            return false;
        pa_operation_set_state_callback(
            operation,
            [](pa_operation*, void* loop) { signal_loop(static_cast<pa_threaded_mainloop*>(loop)); }, m_loop);
        bool done =
            wait_until([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
        if (!done)
            pa_operation_cancel(operation);
        pa_operation_set_state_callback(operation, nullptr, nullptr);
        pa_operation_unref(operation);
        return done;
    }

  private:
    explicit PulseConnection(std::chrono::milliseconds reply_timeout) : m_reply_timeout(reply_timeout) {}

    std::chrono::milliseconds m_reply_timeout;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
};

// What capture needs of one source, copied out of the server's reply.
struct Source {
    AudioDevice device;
    bool monitor = false; // an output's monitor, not a capture device
    pa_sample_spec spec{};
    pa_channel_map map{};

    // Copies the strings, as the server's structure is valid only during the callback. A missing
    // or empty description leaves the device without a name, so it cannot be chosen by name.
    explicit Source(const pa_source_info& info)
        : device{info.name, info.description && *info.description
                                ? std::optional<std::string>(info.description)
                                : std::nullopt},
          monitor(info.monitor_of_sink != PA_INVALID_INDEX), spec(info.sample_spec), map(info.channel_map) {}
};

// The sources' replies: each source in server order, or the failure.
struct SourceReplies {
    std::vector<Source> sources;
    std::optional<std::string> error;

    static void take(pa_context* context, const pa_source_info* info, int eol, void* data) {
        auto* replies = static_cast<SourceReplies*>(data);
        // `eol` is 0 for a source, positive at the end of the list and negative on failure; the
        // end marker itself changes nothing.
        if (eol < 0)
            replies->error = pa_strerror(pa_context_errno(context));
        else if (eol == 0 && info)
            replies->sources.emplace_back(*info);
    }
};

// One source by name, as the server describes it now.
std::expected<Source, std::string> source_by_name(PulseConnection& connection, const std::string& name) {
    SourceReplies replies;
    if (!connection.finish(pa_context_get_source_info_by_name(connection.context(), name.c_str(),
                                                              SourceReplies::take, &replies)))
        return std::unexpected(std::string(no_answer_message));
    if (replies.error)
        return std::unexpected(*replies.error);
    if (replies.sources.empty())
        return std::unexpected(std::string("No such entity"));
    return std::move(replies.sources.front());
}

class PulseInputStream final : public InputStream {
  public:
    PulseInputStream(std::unique_ptr<PulseConnection> connection, std::string source,
                     InputDataHandler on_data, StreamErrorHandler on_error, pa_buffer_attr attributes)
        : m_connection(std::move(connection)), m_source(std::move(source)), m_on_data(std::move(on_data)),
          m_on_error(std::move(on_error)), m_attributes(attributes) {}

    // Members are destroyed in reverse order, which would remove the handlers before the
    // connection whose thread calls them; hence the explicit reset at the end. The lock is
    // released before it, as the loop must be stopped without it. Taking the lock also waits for a
    // read callback in progress.
    ~PulseInputStream() override {
        if (m_stream) {
            LoopLock lock(m_connection->loop());
            pa_stream_set_read_callback(m_stream, nullptr, nullptr);
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
        }
        m_connection.reset(); // ends the stream thread before the handlers go
    }

    // With the lock held.
    std::expected<void, std::string> create(const pa_sample_spec& spec, const pa_channel_map& map) {
        m_stream = pa_stream_new(m_connection->context(), stream_name, &spec, &map);
        if (!m_stream)
            return std::unexpected(m_connection->last_error());
        // The callbacks get a plain `this`, so the object must stay at its address until its
        // destructor removes them.
        pa_stream_set_state_callback(m_stream, on_state, this);
        pa_stream_set_read_callback(m_stream, on_read, this);
        return {};
    }

    std::expected<void, std::string> play() override {
        LoopLock lock(m_connection->loop());
        // The device's own channels in its own order, never moved to another
        // device: a device that goes away ends the stream with an error.
        auto flags =
            static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE |
                                           PA_STREAM_NO_REMIX_CHANNELS | PA_STREAM_NO_REMAP_CHANNELS);
        // A negative result means that the request was not sent; a refusal by the server shows up
        // later as a stream state.
        if (pa_stream_connect_record(m_stream, m_source.c_str(), &m_attributes, flags) < 0)
            return std::unexpected(m_connection->last_error());
        pa_stream* stream = m_stream;
        bool settled = m_connection->wait_until([stream] {
            auto state = pa_stream_get_state(stream);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        });
        if (!settled)
            return std::unexpected(std::string(no_answer_message));
        if (pa_stream_get_state(stream) != PA_STREAM_READY)
            return std::unexpected(m_connection->last_error());
        // Set once the stream is ready: a failure during the connect is returned from here, and
        // the error handler hears only of later ones.
        m_playing = true;
        return {};
    }

  private:
    static void on_state(pa_stream* stream, void* data) {
        auto* self = static_cast<PulseInputStream*>(data);
        // Signals on each change, as `play` may be waiting for this one.
        signal_loop(self->m_connection->loop());
        // Reports a failure once. An orderly end of the stream has another state and is not an
        // error.
        if (pa_stream_get_state(stream) == PA_STREAM_FAILED && self->m_playing && !self->m_failed) {
            self->m_failed = true;
            self->m_on_error(self->m_connection->last_error());
        }
    }

    static void on_read(pa_stream* stream, size_t, void* data) {
        auto* self = static_cast<PulseInputStream*>(data);
        // One callback may cover several fragments, so it reads until the server's data is used
        // up.
        for (;;) {
            const void* bytes = nullptr;
            size_t length = 0;
            // A length of 0 means an empty buffer, which must not be dropped; a hole has a length
            // but no bytes and does need the drop below.
            if (pa_stream_peek(stream, &bytes, &length) < 0 || length == 0)
                return;
            if (bytes && !self->m_failed) { // no bytes: a hole in the data, skipped
                self->m_samples.resize(length / sizeof(float));
                std::memcpy(self->m_samples.data(), bytes, self->m_samples.size() * sizeof(float));
                // The handler runs on the loop thread with the lock held and sees a buffer that
                // the next fragment overwrites, so it must copy what it keeps.
                self->m_on_data(self->m_samples);
            }
            pa_stream_drop(stream);
        }
    }

    std::unique_ptr<PulseConnection> m_connection;
    std::string m_source;
    InputDataHandler m_on_data;
    StreamErrorHandler m_on_error;
    pa_buffer_attr m_attributes;
    pa_stream* m_stream = nullptr;
    // This flag and `m_failed` are read and written with the loop's lock held, by `play` or by the
    // callbacks.
    bool m_playing = false;
    bool m_failed = false;
    std::vector<float> m_samples; // one buffer, aligned for floats
};

class PulseAudioInput final : public AudioInput {
  public:
    explicit PulseAudioInput(PulseAudioOptions options) : m_options(options) {}

    std::expected<std::vector<AudioDevice>, std::string> input_devices() override {
        auto connection = PulseConnection::open(m_options.reply_timeout);
        if (!connection)
            return std::unexpected(connection.error());
        LoopLock lock((*connection)->loop());
        // Local reply storage is enough: `finish` returns after the last reply or after cancelling
        // the request.
        SourceReplies replies;
        if (!(*connection)
                 ->finish(pa_context_get_source_info_list((*connection)->context(), SourceReplies::take,
                                                          &replies)))
            return std::unexpected(std::string(no_answer_message));
        if (replies.error)
            return std::unexpected(*replies.error);
        std::vector<AudioDevice> devices;
        for (auto& source : replies.sources)
            if (!source.monitor)
                devices.push_back(std::move(source.device));
        return devices;
    }

    // The server's default source, when it is a capture device (a server
    // without one names an output's monitor instead).
    std::optional<AudioDevice> default_input_device() override {
        auto connection = PulseConnection::open(m_options.reply_timeout);
        if (!connection)
            return std::nullopt;
        LoopLock lock((*connection)->loop());
        std::optional<std::string> name;
        auto* operation = pa_context_get_server_info((*connection)->context(),
                                                     [](pa_context*, const pa_server_info* info, void* data) {
                                                         if (info && info->default_source_name)
                                                             *static_cast<std::optional<std::string>*>(data) =
                                                                 info->default_source_name;
                                                     },
                                                     &name);
        // Two requests follow each other on one connection: the server's information gives a name,
        // and the lookup below turns it into a device. Failing at either step means no default.
        if (!(*connection)->finish(operation) || !name)
            return std::nullopt;
        auto source = source_by_name(**connection, *name);
        if (!source || source->monitor)
            return std::nullopt;
        return std::move(source->device);
    }

    std::expected<InputConfig, std::string> default_input_config(const AudioDevice& device) override {
        auto connection = PulseConnection::open(m_options.reply_timeout);
        if (!connection)
            return std::unexpected(connection.error());
        LoopLock lock((*connection)->loop());
        // Asks the server again by id, so a device that has gone since it was listed gives an
        // error and not an old format.
        auto source = source_by_name(**connection, device.id);
        if (!source)
            return std::unexpected(source.error());
        return InputConfig{source->spec.channels, source->spec.rate};
    }

    std::expected<std::unique_ptr<InputStream>, std::string>
    build_input_stream(const AudioDevice& device, InputConfig config, InputDataHandler on_data,
                       StreamErrorHandler on_error) override {
        // Loaded here already, because the format check below calls into the library before a
        // connection is opened.
        if (auto loaded = load_pulse_library(); !loaded)
            return std::unexpected(loaded.error());
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, config.sample_rate,
                            static_cast<std::uint8_t>(config.channels)};
        // Tests the uncut channel count as well, since the cast to 8 bits would turn 257 into a
        // valid 1. A count or rate of 0 is refused by the library's own check.
        if (config.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec))
            return std::unexpected("unsupported stream format: " + std::to_string(config.channels) +
                                   " channels, " + std::to_string(config.sample_rate) + " Hz");
        auto connection = PulseConnection::open(m_options.reply_timeout);
        if (!connection)
            return std::unexpected(connection.error());
        pa_channel_map map;
        {
            LoopLock lock((*connection)->loop());
            auto source = source_by_name(**connection, device.id);
            if (!source)
                return std::unexpected(source.error());
            // The source's own channel layout, so that the stream's channels arrive in the
            // device's order.
            map = source->map;
        }
        // The map and the sample format must agree on the channel count. When the caller asks for
        // another count than the source has, a default layout of that size replaces the source's.
        if (map.channels != spec.channels)
            pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);

        pa_buffer_attr attributes;
        // The value -1 leaves a field to the server. For recording, `maxlength` and `fragsize`
        // matter; the other three concern playback.
        attributes.maxlength = static_cast<std::uint32_t>(-1);
        attributes.tlength = static_cast<std::uint32_t>(-1);
        attributes.prebuf = static_cast<std::uint32_t>(-1);
        attributes.minreq = static_cast<std::uint32_t>(-1);
        // Time turned into bytes of this format: 20 ms at 48000 Hz with two 4-byte channels is 960
        // frames, or 7680 bytes.
        attributes.fragsize = static_cast<std::uint32_t>(
            pa_usec_to_bytes(static_cast<pa_usec_t>(m_options.fragment.count()) * 1000, &spec));
        // Fetched before the connection is moved into the stream, after which `connection` holds a
        // null pointer.
        auto* loop = (*connection)->loop();
        auto stream = std::make_unique<PulseInputStream>(std::move(*connection), device.id,
                                                         std::move(on_data), std::move(on_error), attributes);
        {
            // The inner scope releases the lock before a failed `create` destroys the stream,
            // whose destructor stops the loop.
            LoopLock lock(loop);
            if (auto created = stream->create(spec, map); !created)
                return std::unexpected(created.error());
        }
        return stream;
    }

  private:
    PulseAudioOptions m_options;
};

} // namespace

std::shared_ptr<AudioInput> make_pulse_audio_input(PulseAudioOptions options) {
    return std::make_shared<PulseAudioInput>(options);
}

} // namespace kerbwise::audio
