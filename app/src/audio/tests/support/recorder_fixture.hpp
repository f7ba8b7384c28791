/*
 * Runs the recorder's commands the way the application's router would, and lets a test wait for
 * each result. A test calls provide first, which builds a router around the given input, and then
 * sends commands through invoke, which blocks until the answer arrives. The recorder state and the
 * runtime outlive a replaced router, so a test can also read the sample buffer directly.
 */
#pragma once
// Test support: the recorder's commands in a router over a given audio
// input, with recorded events and a clock the test may move.

#include "desktop/async_runtime.hpp"
#include "kerbwise/audio/recorder_commands.hpp"
#include "support/command_answer.hpp"
#include "support/recorded_events.hpp"

#include <atomic>
#include <future>
#include <gtest/gtest.h>

namespace kerbwise::testing {

class RecorderFixture : public ::testing::Test {
  protected:
    // Can be called again for a fresh router. The services take the events object as it is now, so
    // a test that replaces it must do so before this call.
    void provide(std::shared_ptr<audio::AudioInput> input) {
        router = std::make_unique<AppCommandRouter>();
        audio::RecorderServices services{std::move(input), events, &runtime,
                                         [this] { return start_instant + offset.load(); }};
        ASSERT_TRUE(audio::provide_audio_commands(*router, std::move(services), state));
    }

    void TearDown() override {
        if (router)
            (void)invoke("stop_recording"); // no capture outlives its test
    }

    base::CommandResult invoke(std::string name, nlohmann::json args = nlohmann::json::object()) {
        desktop::testing::AnswerSlot slot;
        desktop::CommandCall call{std::move(name), std::move(args), "main", slot.responder()};
        EXPECT_TRUE(router->invoke(runtime, call));
        return slot.wait();
    }

    std::vector<float> buffered() {
        std::promise<std::vector<float>> samples;
        // The copy is made under the buffer's lock, so it never shows a chunk half added.
        // Capturing by reference works because the caller waits for the result.
        runtime.spawn(
            [&]() -> asio::awaitable<void> { samples.set_value(*co_await state.audio_buffer->lock()); });
        return samples.get_future().get();
    }

    // The WAV's samples from stop_recording's answer, which is bytes.
    static std::vector<std::int16_t> wav_samples(const std::string& answer) {
        EXPECT_TRUE(base::is_bytes_answer(answer));
        std::string_view bytes = base::bytes_of_answer(answer);
        std::vector<std::int16_t> samples;
        // Skips the 44-byte header and joins two bytes, low byte first: FF 3F gives 16383. The
        // casts to unsigned keep a byte above 7F from spreading its sign into the high byte.
        for (std::size_t i = 44; i + 1 < bytes.size(); i += 2)
            samples.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                                        static_cast<std::uint8_t>(bytes[i + 1]) << 8));
        return samples;
    }

    // Sets the distance from start_instant; calls do not add up.
    void move_clock_to(std::chrono::milliseconds since_start) { offset = since_start; }

    // Declared first and so destroyed last, after the router whose services point to it.
    desktop::AsyncRuntime runtime;
    std::shared_ptr<RecordedEvents> events = std::make_shared<RecordedEvents>();
    audio::RecorderState state;
    std::unique_ptr<AppCommandRouter> router;
    const std::chrono::steady_clock::time_point start_instant = std::chrono::steady_clock::now();
    std::atomic<std::chrono::milliseconds> offset{std::chrono::milliseconds(0)};
};

} // namespace kerbwise::testing
