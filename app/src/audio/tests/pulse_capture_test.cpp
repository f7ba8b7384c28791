// Capture end to end on a PulseAudio server of the test's own: a FIFO-fed
// stereo 44.1 kHz device plays a known tone, and the recording comes back
// as 16 kHz mono with its length and pitch; devices come and go as the
// server's modules do.

#include "base/log.hpp"
#include "kerbwise/audio/pulse_audio_input.hpp"
#include "support/recorder_fixture.hpp"
#include "test_support/eventually.hpp"
#include "test_support/pulse_server.hpp"

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <numbers>
#include <unistd.h>

namespace {

using base::log::Level;

constexpr unsigned device_rate = 44100;
constexpr double tone_hz = 440.0;

class PulseCapture : public kerbwise::testing::RecorderFixture {
  protected:
    void SetUp() override {
        // A server that cannot start fails the test: capture is not tested otherwise.
        ASSERT_TRUE(server.ready()) << server.log();
        provide(kerbwise::audio::make_pulse_audio_input());
    }

    // `seconds` of the tone at half scale on both channels, written into the
    // device's FIFO as fast as the server reads it.
    void play_tone(const std::string& source, double seconds, std::size_t first_frame = 0) {
        auto frames = static_cast<std::size_t>(seconds * device_rate);
        std::vector<float> samples;
        for (std::size_t i = first_frame; i < first_frame + frames; ++i) {
            float value =
                0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * tone_hz * i / device_rate));
            samples.insert(samples.end(), {value, value});
        }
        int fd = ::open(server.fifo(source).c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const char* bytes = reinterpret_cast<const char*>(samples.data());
        std::size_t left = samples.size() * sizeof(float);
        while (left > 0) {
            ssize_t written = ::write(fd, bytes, left);
            ASSERT_GT(written, 0);
            bytes += written;
            left -= static_cast<std::size_t>(written);
        }
        ::close(fd);
    }

    // Starts recording and waits until the server has the stream.
    void start() {
        ASSERT_EQ(invoke("start_recording"), "null");
        ASSERT_TRUE(test_support::eventually([&] { return server.recording_streams() == 1; }))
            << server.log();
    }

    // Waits until the buffer holds at least `samples` and then stops growing.
    void wait_for_samples(std::size_t samples) {
        std::size_t last = 0;
        auto settled = test_support::eventually(
            [&] {
                std::size_t now = buffered().size();
                bool done = now >= samples && now == last;
                last = now;
                return done;
            },
            std::chrono::seconds(10));
        ASSERT_TRUE(settled) << "buffered " << last << " of " << samples;
    }

    test_support::PulseServer server;
};

int rising_zero_crossings(const std::vector<std::int16_t>& samples) {
    int crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i)
        crossings += samples[i - 1] < 0 && samples[i] >= 0;
    return crossings;
}

TEST_F(PulseCapture, ListsCaptureDevicesOnlyAndFollowsTheDefault) {
    EXPECT_EQ(invoke("list_audio_devices"), "[]"); // the output's monitor is no microphone
    EXPECT_EQ(invoke("start_recording"), base::refuse("No input device available"));
    EXPECT_EQ(invoke("is_recording"), "false");

    ASSERT_TRUE(server.load_pipe_source("desk", "Desk Mic", device_rate, 2));
    ASSERT_TRUE(server.load_pipe_source("headset", "Headset", 48000, 1));
    EXPECT_EQ(invoke("list_audio_devices"), R"(["Desk Mic","Headset"])");

    base::log::Capture capture;
    server.pactl("set-default-source headset");
    start();
    EXPECT_TRUE(capture.contains(Level::Info, "kerbwise::audio", "Using input device: Headset"));
    EXPECT_TRUE(
        capture.contains(Level::Info, "kerbwise::audio", "Device config: 1 channels, 48000 Hz sample rate"));
    EXPECT_EQ(invoke("stop_recording"), base::refuse("No audio recorded"));
    EXPECT_EQ(server.recording_streams(), 0); // released before the answer
}

TEST_F(PulseCapture, RecordsTwoSecondsOfAToneAsSixteenKilohertzMono) {
    ASSERT_TRUE(server.load_pipe_source("desk", "Desk Mic", device_rate, 2));
    ASSERT_EQ(invoke("set_input_device", {{"deviceName", "Desk Mic"}}), "null");
    start();
    play_tone("desk", 2.0);
    wait_for_samples(31'800);
    auto answer = invoke("stop_recording");
    ASSERT_TRUE(answer) << answer.error();

    ASSERT_TRUE(base::is_bytes_answer(*answer));
    auto text = base::bytes_of_answer(*answer);
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    ASSERT_GT(bytes.size(), 44u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(bytes[22] | bytes[23] << 8, 1);                       // mono
    EXPECT_EQ(bytes[24] | bytes[25] << 8 | bytes[26] << 16, 16000); // 16 kHz
    EXPECT_EQ(bytes[34], 16);                                       // 16-bit
    auto samples = wav_samples(*answer);
    // Each buffer is resampled on its own, so a buffer may leave out its last partial sample.
    EXPECT_GE(samples.size(), 31'800u);
    EXPECT_LE(samples.size(), 32'000u);
    EXPECT_NEAR(rising_zero_crossings(samples), 880, 3);
    auto [low, high] = std::minmax_element(samples.begin(), samples.end());
    EXPECT_NEAR(*high, 16383, 200);
    EXPECT_NEAR(*low, -16383, 200);

    auto levels = events->payloads("audio-level");
    ASSERT_GE(levels.size(), 10u);
    std::vector<double> values;
    for (const auto& level : levels)
        if (auto value = nlohmann::json::parse(level);
            !value.is_null()) // null: a buffer too short for one sample
            values.push_back(value.get<double>());
    ASSERT_GE(values.size(), 10u);
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    EXPECT_NEAR(values[values.size() / 2], 1.0 / std::numbers::pi, 0.02); // the mean of |0.5 sin|
}

TEST_F(PulseCapture, TheDurationLimitStopsTakingAudio) {
    ASSERT_TRUE(server.load_pipe_source("desk", "Desk Mic", device_rate, 2));
    start();
    play_tone("desk", 0.5);
    wait_for_samples(7'900);
    move_clock_to(std::chrono::milliseconds(61'000));
    play_tone("desk", 0.5);
    ASSERT_TRUE(events->wait_for("recording-limit-reached", 1));
    EXPECT_EQ(events->payloads("recording-limit-reached"), (std::vector<std::string>{"\"duration\""}));
    EXPECT_EQ(invoke("is_recording"), "true");
    auto answer = invoke("stop_recording");
    ASSERT_TRUE(answer);
    auto samples = wav_samples(*answer).size();
    EXPECT_GE(samples, 7'900u);
    EXPECT_LE(samples, 8'000u);
}

TEST_F(PulseCapture, UnpluggingTheDeviceEndsTheRecordingCleanly) {
    auto module = server.load_pipe_source("desk", "Desk Mic", device_rate, 2);
    ASSERT_TRUE(module);
    base::log::Capture capture;
    start();
    play_tone("desk", 0.5);
    wait_for_samples(7'900);
    server.pactl("unload-module " + std::to_string(*module));
    ASSERT_TRUE(
        test_support::eventually([&] { return !capture.messages("kerbwise::audio", Level::Error).empty(); }));
    auto errors = capture.messages("kerbwise::audio", Level::Error);
    EXPECT_TRUE(errors.front().starts_with("Audio stream error: ")) << errors.front();
    EXPECT_EQ(invoke("is_recording"), "true");
    auto answer = invoke("stop_recording");
    ASSERT_TRUE(answer);
    EXPECT_GE(wav_samples(*answer).size(), 7'900u);
    EXPECT_EQ(invoke("list_audio_devices"), "[]");
}

} // namespace
