// The recorder's commands over the scripted input: device choice, the
// recording's samples and events, its limits, stream failures, and
// recordings that follow each other quickly.

#include "base/json/write.hpp"
#include "base/log.hpp"
#include "kerbwise/audio/fake_audio_input.hpp"
#include "support/recorder_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using base::log::Level;
using kerbwise::audio::AudioDevice;
using kerbwise::audio::FakeAudioInput;
using kerbwise::audio::InputConfig;

// The log target under which these tests look for the recorder's messages.
constexpr std::string_view audio = "kerbwise::audio";

// Adds the scripted input to the fixture. The tests keep their own handle on it, so they can
// deliver audio, break the stream or change the devices while a recording runs.
class Recorder : public kerbwise::testing::RecorderFixture {
  protected:
    // The default setup is mono at 16000 Hz, the rate the recorder stores, so delivered samples
    // reach the buffer unchanged. Tests that need conversion or other devices replace the list
    // before they start.
    void SetUp() override {
        fake->set_devices({{AudioDevice{"desk", "Desk Mic"}, InputConfig{1, 16000}}});
        provide(fake);
    }

    // Starts a recording and waits until its stream plays.
    void start() {
        // The answer alone doesn't show that audio can flow: start_recording also answers "null"
        // when the stream then fails to build or play. Waiting for the playing stream keeps a
        // following deliver from coming too early.
        ASSERT_EQ(invoke("start_recording"), "null");
        ASSERT_TRUE(fake->wait_for_playing());
    }

    // Delivers a buffer and waits until the monitor has taken it.
    void deliver_and_wait(std::vector<float> buffer) {
        // The count is taken before the delivery because the monitor may send its event before
        // deliver returns; a count read afterwards could already include it, and the wait would
        // then expect one event too many.
        auto before = events->count();
        ASSERT_TRUE(fake->deliver(buffer));
        ASSERT_TRUE(events->wait_for_count(before + 1));
    }

    std::shared_ptr<FakeAudioInput> fake = std::make_shared<FakeAudioInput>();
};

TEST_F(Recorder, RecordsFromTheDefaultDeviceIntoAWav) {
    base::log::Capture capture;
    start();
    EXPECT_EQ(invoke("is_recording"), "true");
    deliver_and_wait(std::vector<float>(160, 0.5f));
    deliver_and_wait(std::vector<float>(160, -0.25f));
    auto answer = invoke("stop_recording");
    ASSERT_TRUE(answer) << answer.error();
    auto samples = wav_samples(*answer);
    ASSERT_EQ(samples.size(), 320u);
    EXPECT_EQ(samples.front(), 16383);
    EXPECT_EQ(samples.back(), -8191);
    EXPECT_EQ(base::bytes_of_answer(*answer).size(), 44u + 640u);
    EXPECT_TRUE(base::bytes_of_answer(*answer).starts_with("RIFF"));
    // The rate is stored low byte first: 0x3e80 is 16000. The view needs its explicit length
    // because the text contains zero bytes.
    EXPECT_EQ(base::bytes_of_answer(*answer).substr(24, 4), std::string_view("\x80\x3e\0\0", 4)); // 16000 Hz
    // The level ignores the sign: a buffer of constant -0.25 reports 0.25.
    EXPECT_EQ(events->payloads("audio-level"), (std::vector<std::string>{"0.5", "0.25"}));
    EXPECT_EQ(invoke("is_recording"), "false");
    EXPECT_EQ(fake->open_streams(), 0); // released before the answer

    EXPECT_EQ(capture.messages(audio, Level::Info),
              (std::vector<std::string>{"Using input device: Desk Mic",
                                        "Device config: 1 channels, 16000 Hz sample rate",
                                        "Recording started", "Recording stopped, 320 samples captured"}));
    EXPECT_EQ(invoke("stop_recording"), answer); // the buffer stays until the next start
}

// Each stereo frame averages to 0.5, and going from 48000 to 16000 Hz keeps one sample in three,
// so 480 frames become 160 samples.
TEST_F(Recorder, ConvertsEachBufferFromTheDevicesFormat) {
    fake->set_devices({{AudioDevice{"usb", "USB Mic"}, InputConfig{2, 48000}}});
    start();
    EXPECT_EQ(fake->last_stream()->second.channels, 2);
    EXPECT_EQ(fake->last_stream()->second.sample_rate, 48000u);
    std::vector<float> stereo;
    for (int frame = 0; frame < 480; ++frame)
        stereo.insert(stereo.end(), {0.25f, 0.75f});
    deliver_and_wait(stereo);
    // One frame makes 1 * 16000 / 48000 samples, which is cut to none. The wait still ends because
    // the empty chunk sends a level event, whose payload is null.
    deliver_and_wait({0.5f, 0.5f}); // one frame gives an empty chunk, still a level
    EXPECT_EQ(buffered(), std::vector<float>(160, 0.5f));
    EXPECT_EQ(events->payloads("audio-level"), (std::vector<std::string>{"0.5", "null"}));
}

TEST_F(Recorder, AStartDuringARecordingChangesNothing) {
    start();
    deliver_and_wait({0.1f, 0.2f});
    // A start that succeeds empties the buffer, so the two samples still present afterwards show
    // that the refusal comes before anything is touched.
    EXPECT_EQ(invoke("start_recording"), base::refuse("Already recording"));
    EXPECT_EQ(buffered(), (std::vector<float>{0.1f, 0.2f}));
    EXPECT_EQ(fake->open_streams(), 1);
    EXPECT_EQ(invoke("is_recording"), "true");
}

TEST_F(Recorder, ChoosesTheStoredDeviceByItsExactName) {
    struct Case {
        const char* label;
        nlohmann::json stored; // deviceName
        bool listing_fails;
        std::string expected_id;
    };
    // The default, at index 1, is the device without a readable name. A fallback therefore shows
    // both in the stream's device id and in the log, as "Unknown".
    fake->set_devices({{AudioDevice{"desk", "Desk Mic"}, InputConfig{1, 16000}},
                       {AudioDevice{"nameless", std::nullopt}, InputConfig{1, 16000}},
                       {AudioDevice{"headset-1", "Headset"}, InputConfig{1, 16000}},
                       {AudioDevice{"headset-2", "Headset"}, InputConfig{1, 16000}}},
                      1);
    // The last case stores a name that is in the list, so only the failed listing can explain the
    // fallback to the default.
    for (const auto& [label, stored, listing_fails, expected_id] : {
             Case{"no stored name", nullptr, false, "nameless"},
             Case{"first of two equal names", "Headset", false, "headset-1"},
             Case{"case counts", "headset", false, "nameless"},
             Case{"no such device", "Gone Mic", false, "nameless"},
             Case{"listing fails", "Desk Mic", true, "nameless"},
         }) {
        base::log::Capture capture;
        fake->fail_listing(listing_fails ? std::optional<std::string>("no server") : std::nullopt);
        ASSERT_EQ(invoke("set_input_device", {{"deviceName", stored}}), "null");
        start();
        EXPECT_EQ(fake->last_stream()->first, expected_id) << label;
        if (expected_id == "nameless") {
            EXPECT_TRUE(capture.contains(Level::Info, audio, "Using input device: Unknown")) << label;
        }
        // The stop is needed before the next case, since a start during a recording is refused.
        // Nothing was delivered, so it answers with a refusal instead of a WAV.
        ASSERT_EQ(invoke("stop_recording"), base::refuse("No audio recorded"));
    }
}

TEST_F(Recorder, AFailedStartLeavesNothingRunning) {
    // This first recording leaves one sample in the buffer; without it, the later check for an
    // empty buffer would prove nothing.
    start();
    deliver_and_wait({0.5f});
    ASSERT_TRUE(invoke("stop_recording"));

    // The device exists and is the default, but asking for its config fails. The next step removes
    // the default device altogether, which gives a different refusal.
    fake->set_devices({{AudioDevice{"desk", "Desk Mic"}, std::unexpected(std::string("device busy"))}}, 0);
    EXPECT_EQ(invoke("start_recording"), base::refuse("Failed to get default input config: device busy"));
    EXPECT_EQ(invoke("is_recording"), "false");
    EXPECT_TRUE(buffered().empty()); // emptied by the start all the same

    fake->set_devices({}, std::nullopt);
    EXPECT_EQ(invoke("start_recording"), base::refuse("No input device available"));
    EXPECT_EQ(invoke("is_recording"), "false");
    EXPECT_EQ(fake->open_streams(), 0);

    fake->set_devices({{AudioDevice{"late", "Late Mic"}, InputConfig{1, 16000}}}, 0);
    start(); // a device that appears later is taken
}

TEST_F(Recorder, SetInputDeviceLogsTheNameAsGiven) {
    base::log::Capture capture;
    // The name is logged in quotes, with its own quotes and backslashes escaped. A null name and a
    // missing argument both clear the choice and log None.
    EXPECT_EQ(invoke("set_input_device", {{"deviceName", "Mic \"2\"\\A"}}), "null");
    EXPECT_EQ(invoke("set_input_device", {{"deviceName", nullptr}}), "null");
    EXPECT_EQ(invoke("set_input_device"), "null");
    EXPECT_EQ(capture.messages(audio, Level::Info),
              (std::vector<std::string>{R"(Input device set to: Some("Mic \"2\"\\A"))",
                                        "Input device set to: None", "Input device set to: None"}));
    // A value of the wrong type is refused before the command runs. Only the start of the text is
    // compared, up to where the parser's own description follows.
    auto refused = invoke("set_input_device", {{"deviceName", 42}});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("invalid args `deviceName` for command `set_input_device`: "));
}

// Sixty seconds at 16000 Hz are 960,000 samples. After 959,990 samples, a chunk of 10 fills the
// buffer exactly and is kept; a chunk of 11 would make 960,001 and is left out whole, not cut to
// fit.
TEST_F(Recorder, TheBufferHoldsAtMostSixtySeconds) {
    struct Case {
        std::size_t last_chunk;
        bool appended;
    };
    for (auto [last_chunk, appended] : {Case{10, true}, Case{11, false}}) {
        // Each case needs its own event record, or the second would also see the first one's
        // payloads. provide must follow, because the services receive the record when they are
        // built.
        events = std::make_shared<kerbwise::testing::RecordedEvents>();
        provide(fake);
        start();
        deliver_and_wait(std::vector<float>(959'990, 0.0f));
        deliver_and_wait(std::vector<float>(last_chunk, 0.5f));
        EXPECT_EQ(buffered().size(), appended ? 960'000u : 959'990u) << last_chunk;
        EXPECT_EQ(events->payloads("recording-limit-reached"),
                  appended ? std::vector<std::string>{} : std::vector<std::string>{"\"size\""});
        EXPECT_EQ(invoke("is_recording"), "true"); // the page stops the recording
        ASSERT_TRUE(invoke("stop_recording"));
    }
}

TEST_F(Recorder, TheDurationLimitComesFirst) {
    base::log::Capture capture;
    start();
    // The clock stands still unless a test moves it, so the recording began at offset 0. A chunk
    // at 60.9 seconds is still kept; at 61 seconds the duration limit applies.
    move_clock_to(std::chrono::milliseconds(60'900));
    deliver_and_wait({0.25f});
    move_clock_to(std::chrono::milliseconds(61'000));
    deliver_and_wait(std::vector<float>(960'000, 0.5f)); // beyond both limits: only the duration counts
    EXPECT_EQ(events->payloads("recording-limit-reached"), (std::vector<std::string>{"\"duration\""}));
    EXPECT_TRUE(capture.contains(Level::Warn, audio, "Max recording duration reached, auto-stopping"));
    EXPECT_TRUE(fake->deliver({0.75f})); // capture goes on, its chunks are dropped
    EXPECT_EQ(invoke("is_recording"), "true");
    auto answer = invoke("stop_recording");
    ASSERT_TRUE(answer);
    // Only the sample taken at 60.9 seconds is left: 0.25 * 32767 is 8191.75, cut to 8191.
    EXPECT_EQ(wav_samples(*answer), (std::vector<std::int16_t>{8191}));
}

TEST_F(Recorder, AStreamErrorEndsTheAudioButNotTheRecording) {
    base::log::Capture capture;
    start();
    deliver_and_wait({0.5f, 0.5f});
    // After the failure the stream accepts no more buffers, yet the recording stays active until
    // it is stopped, and the two samples taken before the failure still make a WAV.
    fake->fail_stream("Entity killed");
    EXPECT_TRUE(capture.contains(Level::Error, audio, "Audio stream error: Entity killed"));
    EXPECT_FALSE(fake->deliver({0.1f}));
    EXPECT_EQ(invoke("is_recording"), "true");
    auto answer = invoke("stop_recording");
    ASSERT_TRUE(answer);
    EXPECT_EQ(wav_samples(*answer).size(), 2u);
}

TEST_F(Recorder, AStreamThatCannotStartRecordsNothing) {
    // The first round fails while the stream is built, the second when it should play. Each round
    // sets both switches, so the build failure doesn't carry over into the second.
    for (bool at_build : {true, false}) {
        base::log::Capture capture;
        fake->fail_build(at_build ? std::optional<std::string>("format refused") : std::nullopt);
        fake->fail_play(at_build ? std::nullopt : std::optional<std::string>("device unplugged"));
        // The command is invoked directly because start() would wait for a stream that never
        // plays. The failure reaches the log, not this answer.
        EXPECT_EQ(invoke("start_recording"), "null");
        EXPECT_TRUE(fake->wait_for_open_streams(0));
        EXPECT_EQ(invoke("stop_recording"), base::refuse("No audio recorded"));
        EXPECT_TRUE(capture.contains(Level::Error, audio,
                                     at_build ? "Audio stream error: format refused"
                                              : "Audio stream error: device unplugged"));
    }
}

// Forces the order in which old audio could leak into a new recording: chunks of the first are
// still queued when it is stopped and the second is started.
TEST_F(Recorder, AQuickStopAndStartKeepTheRecordingsApart) {
    start();
    // Hold the buffer so that the first recording's chunks wait in its channel.
    std::promise<void> release;
    std::promise<void> held;
    runtime.spawn([&]() -> asio::awaitable<void> {
        auto buffer = co_await state.audio_buffer->lock();
        held.set_value();
        release.get_future().wait();
    });
    // The buffer must be held before the first delivery; otherwise the monitor could store some
    // chunks at once and the queue would not form.
    held.get_future().wait();
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(fake->deliver({0.25f}));

    // The calls go to the router directly because invoke waits for its answer, and the stop cannot
    // read the buffer for its WAV while this test holds it.
    desktop::testing::AnswerSlot first_stop, second_start;
    desktop::CommandCall stop{"stop_recording", nlohmann::json::object(), "main", first_stop.responder()};
    desktop::CommandCall begin{"start_recording", nlohmann::json::object(), "main", second_start.responder()};
    router->invoke(runtime, stop);
    ASSERT_TRUE(fake->wait_for_open_streams(0)); // the first capture ended with its stop
    router->invoke(runtime, begin);
    std::this_thread::sleep_for(
        std::chrono::milliseconds(50)); // the start waits for the buffer behind the monitor
    release.set_value();
    ASSERT_EQ(second_start.wait(), "null");
    (void)first_stop.wait();

    ASSERT_TRUE(fake->wait_for_playing());
    for (int i = 0; i < 3; ++i)
        deliver_and_wait({0.75f});
    auto answer = invoke("stop_recording");
    ASSERT_TRUE(answer);
    // 0.75 * 32767 is 24575.25, cut to 24575. A sample left from the first recording would show up
    // as 8191.
    EXPECT_EQ(wav_samples(*answer),
              (std::vector<std::int16_t>(3, 24575))); // none of the first recording's samples
    EXPECT_EQ(fake->open_streams(), 0);
}

// Equal names are listed once per device, and a device without a readable name is left out. A
// listing that fails gives an empty list, not an error.
TEST_F(Recorder, ListsTheDevicesWhoseNamesCanBeRead) {
    fake->set_devices(
        {{AudioDevice{"a", "Desk Mic"}}, {AudioDevice{"b", std::nullopt}}, {AudioDevice{"c", "Desk Mic"}}});
    EXPECT_EQ(invoke("list_audio_devices"), R"(["Desk Mic","Desk Mic"])");
    fake->fail_listing("no server");
    EXPECT_EQ(invoke("list_audio_devices"), "[]");
}

} // namespace
