/*
 * Implements the recorder's commands and registers them with the router. A start gives one shared
 * `Recording` to a detached capture thread and to a monitor task, joined by a channel whose
 * receiving end the monitor drains into the audio buffer. A stop signals that `Recording`, waits
 * for its end, and turns the buffer into a WAV answer and a kept copy of the samples. Where locks
 * nest, the order is recorder, then audio buffer, then kept samples; new code has to follow it to
 * avoid a deadlock.
 */
#include "kerbwise/audio/recorder_commands.hpp"

#include "base/expected.hpp"
#include "base/json/command_args.hpp"
#include "base/text.hpp"
#include "kerbwise/audio/capture.hpp"
#include "kerbwise/audio/log.hpp"
#include "kerbwise/audio/wav_file.hpp"

#include <fmt/format.h>
#include <system_error>
#include <thread>

namespace kerbwise::audio {

// A failed device query answers an empty list rather than an error, and devices without a name are
// left out.
base::CommandResult list_audio_devices(AudioInput& input) {
    std::vector<std::string> names;
    if (auto devices = input.input_devices())
        for (auto& device : *devices)
            if (device.name)
                names.push_back(std::move(*device.name));
    return base::answer(names);
}

// An absent name clears the selection. The name is not checked against the present devices here;
// `start_recording` makes the choice, so a capture already running keeps its device.
asio::awaitable<base::CommandResult> set_input_device(nlohmann::json args, RecorderState state) {
    auto name = base::json::read_optional_command_arg<std::string>(args, "set_input_device", "deviceName");
    if (!name)
        co_return base::refuse(name.error());
    auto recorder = co_await state.recorder->lock();
    {
        std::lock_guard lock(recorder->selected_device->mutex);
        recorder->selected_device->name = *name;
    }
    audio_log.info("Input device set to: {}",
                   *name ? fmt::format("Some({})", base::text::quoted(**name)) : "None");
    co_return base::answer_null();
}

// The flag follows the commands, not the audio: a monitor that stops at a limit leaves it set, so
// this answers true, and a new start is refused, until `stop_recording` is called.
asio::awaitable<base::CommandResult> is_recording(RecorderState state) {
    auto recorder = co_await state.recorder->lock();
    co_return base::answer(recorder->recording->load());
}

asio::awaitable<base::CommandResult> start_recording(std::shared_ptr<const RecorderServices> services,
                                                     RecorderState state) {
    // Held until the command returns, so a second start or a stop waits and never sees a
    // half-started recording.
    auto recorder = co_await state.recorder->lock();
    if (recorder->recording->load())
        co_return base::refuse(std::string(already_recording_message));
    if (services->recording_starts)
        services->recording_starts();
    {
        std::lock_guard lock(state.kept->mutex);
        state.kept->samples = nullptr;
    }
    {
        // The previous recording loses the buffer under the same lock its monitor holds while
        // checking ownership and appending, so a late chunk cannot land after the clear.
        auto buffer = co_await state.audio_buffer->lock();
        if (recorder->last_recording)
            recorder->last_recording->give_up_buffer();
        buffer->clear(); // keeps its storage
    }
    auto channel = make_chunk_channel();
    recorder->recording->store(true);
    // Every failure from here on must go through this, or the flag would stay set and block later
    // starts. The earlier samples are already dropped by then.
    auto fail = [&](std::string text) {
        recorder->recording->store(false);
        return base::refuse(std::move(text));
    };

    auto device = choose_input_device(*services->input, *recorder->selected_device);
    if (!device)
        co_return fail(std::string(no_input_device_message));
    audio_log.info("Using input device: {}", device->name.value_or("Unknown"));
    auto config = services->input->default_input_config(*device);
    if (!config)
        co_return fail("Failed to get default input config: " + config.error());
    audio_log.info("Device config: {} channels, {} Hz sample rate", config->channels, config->sample_rate);

    auto recording = std::make_shared<Recording>();
    try {
        // The device is moved only now, after its name and config have been read. The thread is
        // detached, so its end is learned through the shared `Recording`, not by joining.
        std::thread(start_capture, CaptureContext{services->input, std::move(*device), *config,
                                                  recorder->sample_rate, recording, std::move(channel.first)})
            .detach();
    } catch (const std::system_error& error) {
        co_return fail(fmt::format("Failed to start the capture thread: {}", error.what()));
    }
    auto start = services->clock();
    services->runtime->spawn(run_recording_monitor(
        MonitorContext{services->events, services->clock, start, recording, state.audio_buffer},
        std::move(channel.second)));
    recorder->last_recording = std::move(recording);
    audio_log.info("Recording started");
    co_return base::answer_null();
}

asio::awaitable<base::CommandResult> stop_recording(RecorderState state) {
    // Copied out so that the recorder lock is released before the wait below; other commands would
    // otherwise be held up for as long as it lasts.
    std::shared_ptr<Recording> recording;
    {
        auto recorder = co_await state.recorder->lock();
        recorder->recording->store(false);
        recording = recorder->last_recording;
        if (recording)
            recording->stop();
    }
    // The capture's last buffers are still on their way: wait until the
    // stream is released and the monitor has taken every queued chunk.
    if (recording && !co_await recording->ended().wait_for(recording_end_bound))
        audio_log.warn("Recording did not end within {} ms; answering the samples captured so far",
                       recording_end_bound.count());

    std::vector<std::uint8_t> file;
    auto kept = std::make_shared<std::vector<float>>();
    {
        // One lock spans the file and the kept copy, so both hold the same samples. The buffer is
        // not emptied here; the next start does that.
        auto buffer = co_await state.audio_buffer->lock();
        if (buffer->empty()) {
            std::lock_guard lock(state.kept->mutex);
            state.kept->samples = nullptr;
            co_return base::refuse(std::string(no_audio_recorded_message));
        }
        file = build_wav(*buffer);
        audio_log.info("Recording stopped, {} samples captured", buffer->size());
        kept->reserve(buffer->size());
        // Passing each sample through 16 bits gives the kept copy the same rounding as the file.
        for (float sample : *buffer)
            kept->push_back(pcm16_sample_value(to_pcm16(sample)));
    }
    {
        std::lock_guard lock(state.kept->mutex);
        state.kept->samples = std::move(kept);
    }
    co_return base::answer_bytes(file);
}

// Each handler holds its own copy of the shared services or state, so they live as long as the
// handlers do. The first refused registration ends the function, without withdrawing the ones
// before it.
std::expected<void, std::string> provide_audio_commands(AppCommandRouter& router, RecorderServices services,
                                                        RecorderState state) {
    auto shared = std::make_shared<const RecorderServices>(std::move(services));
    KW_TRY(router.provide("list_audio_devices", SyncCommand([shared](const nlohmann::json&) {
                              return list_audio_devices(*shared->input);
                          })));
    KW_TRY(router.provide("set_input_device", AsyncCommand([state](nlohmann::json args) {
                              return set_input_device(std::move(args), state);
                          })));
    KW_TRY(router.provide("is_recording",
                          AsyncCommand([state](nlohmann::json) { return is_recording(state); })));
    KW_TRY(router.provide("start_recording", AsyncCommand([shared, state](nlohmann::json) {
                              return start_recording(shared, state);
                          })));
    KW_TRY(router.provide("stop_recording",
                          AsyncCommand([state](nlohmann::json) { return stop_recording(state); })));
    return {};
}

} // namespace kerbwise::audio
