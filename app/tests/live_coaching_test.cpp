// Live coaching in the real program, as a signed-in driver has it.
// WebKitGTK's speech synthesis lists its voices once it has told the page
// they changed, and a callout given to the page's own speech queue plays, as
// a stream of the test's private PulseAudio server with its null output, to
// its end. The Live Coaching channel's baseline strip shows how far the live
// corner coach has got, from warming up to stable over laps of a learned
// track. The page's coaching is reached through its singletons, which a
// WebDriver-controlled page lends the session's scripts.

#include "support/page_state.hpp"
#include "support/real_app_test.hpp"
#include "test_support/eventually.hpp"
#include "test_support/pulse_server.hpp"

#include <algorithm>
#include <chrono>
#include <future>
#include <gtest/gtest.h>

namespace {

using test_support::eventually;
using test_support::PulseServer;

class LiveCoaching : public kerbwise::testing::RealAppTest {
  protected:
    // The server first: the program and its web process reach it through
    // the PULSE_SERVER it sets for this process.
    static void SetUpTestSuite() {
        using namespace kerbwise::testing;
        s_pulse = std::make_unique<PulseServer>();
        start_app({.local_storage = {
                       {stored_sign_in_key, stored_sign_in("seeded-token", {{"email", "d@example.com"}})}}});
    }
    static void TearDownTestSuite() {
        RealAppTest::TearDownTestSuite();
        s_pulse.reset();
    }

    void SetUp() override {
        ASSERT_TRUE(s_pulse->ready()) << s_pulse->log();
        RealAppTest::SetUp();
    }

    static nlohmann::json page_value(const std::string& expression) {
        return app().in("main").run("done(" + expression + ")").value_or(nlohmann::json("webdriver failed"));
    }

    static int playback_streams() {
        auto text = s_pulse->pactl("list short sink-inputs");
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }

    static inline std::unique_ptr<PulseServer> s_pulse;
};

// The voices as the page sees them once the list is there (the browser
// tells the page with "voiceschanged" when it fills the list later).
constexpr const char* read_voices = R"(
    const voices = () => speechSynthesis.getVoices().map((voice) => ({name: voice.name, lang: voice.lang}));
    if (voices().length > 0) return done(voices());
    speechSynthesis.addEventListener('voiceschanged', () => done(voices()), {once: true});)";

TEST_F(LiveCoaching, TheBrowserListsEnglishVoices) {
    auto voices = app().in("main").run(read_voices);
    ASSERT_TRUE(voices) << voices.error();
    ASSERT_TRUE(voices->is_array() && !voices->empty()) << voices->dump();
    bool english = false;
    for (const auto& voice : *voices)
        english = english || voice["lang"].get<std::string>().starts_with("en");
    EXPECT_TRUE(english) << voices->dump();
}

// The page's queue speaks one correction; the script watches the utterance
// the queue hands to the browser and answers when it has ended.
constexpr const char* speak_callout = R"(
    const coaching = window.__kerbwiseCoaching;
    if (!coaching) return done({error: 'no coaching handles'});
    const speak = speechSynthesis.speak;
    speechSynthesis.speak = function (utterance) {
      speechSynthesis.speak = speak;
      const heard = {text: utterance.text, rate: utterance.rate, volume: utterance.volume, pitch: utterance.pitch,
                     voice: utterance.voice ? {name: utterance.voice.name, lang: utterance.voice.lang} : null};
      let started = false;
      utterance.addEventListener('start', () => (started = true));
      utterance.addEventListener('end', () => done({...heard, ended: true, started}));
      utterance.addEventListener('error', (event) => done({...heard, error: event.error}));
      return speak.call(speechSynthesis, utterance);
    };
    coaching.liveFeedback.speak('Too deep into T4. Brake earlier', 'correction');)";

TEST_F(LiveCoaching, ACalloutPlaysToItsEndOnTheNullOutput) {
    // The voices are there before the callout, as they are on a track.
    ASSERT_TRUE(app().in("main").run(read_voices));
    auto spoken = std::async(std::launch::async, [] { return app().in("main").run(speak_callout); });
    bool streamed = false;
    while (spoken.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
        streamed = streamed || playback_streams() > 0;
    auto heard = spoken.get();
    ASSERT_TRUE(heard) << heard.error();
    EXPECT_EQ((*heard)["text"], "Too deep into T4. Brake earlier") << heard->dump();
    EXPECT_EQ((*heard)["ended"], true) << heard->dump() << "\n" << s_pulse->log();
    EXPECT_EQ((*heard)["started"], true) << heard->dump();
    EXPECT_NEAR((*heard)["rate"].get<double>(), 1.15, 1e-6);
    EXPECT_NEAR((*heard)["volume"].get<double>(), 0.85, 1e-6);
    EXPECT_NEAR((*heard)["pitch"].get<double>(), 1.1, 1e-6);
    // No preferred voice exists here: the first English one speaks.
    ASSERT_TRUE((*heard)["voice"].is_object()) << heard->dump();
    EXPECT_TRUE((*heard)["voice"]["lang"].get<std::string>().starts_with("en")) << heard->dump();
    EXPECT_TRUE(streamed) << "no playback stream reached the private server\n"
                          << s_pulse->pactl("list sink-inputs");
    // The stream is gone with the callout.
    EXPECT_TRUE(eventually([] { return playback_streams() == 0; })) << s_pulse->pactl("list sink-inputs");
}

// Laps of four corners at 2 Hz as the live data collector polls them (a
// straight on full throttle, braking, an arc at the apex speed, a throttle
// ramp; the lap starts and ends on a straight), fed to the page's track
// mapper and its running corner coach; answers the coach's baseline after
// the last lap has ended.
constexpr const char* drive_laps = R"(
    const {trackMapper, liveCoach} = window.__kerbwiseCoaching;
    const lapPolls = () => {
      const polls = [];
      let speed = 200;
      const poll = (brake, throttle, steering) => polls.push({speedKph: speed, brake, throttle, steering});
      for (let i = 0; i < 10; i++) { speed = Math.min(250, speed + 8); poll(0, 1, 0); }
      for (const apex of [80, 95, 110, 125]) {
        for (let i = 0; i < 19; i++) { speed = Math.min(250, speed + 8); poll(0, 1, 0); }
        for (let braking = 250; braking > apex; braking -= 15) { speed = braking; poll(0.7, 0, 0.15); }
        speed = apex;
        for (let i = 0; i < 6; i++) poll(0, 0.25, 0.35);
        for (const throttle of [0.6, 0.8, 1]) { speed += 5; poll(0, throttle, 0.2); }
      }
      for (let i = 0; i < 12; i++) { speed = Math.min(250, speed + 8); poll(0, 1, 0); }
      return polls;
    };
    const polls = lapPolls();
    const distances = [];
    let length = 0;
    for (const p of polls) { distances.push(length); length += p.speedKph / 3.6 * 0.5; }
    trackMapper.startTrack('Zandvoort', length);
    liveCoach.start(() => {});
    const laps = arguments[0];
    for (let lap = 1; lap <= laps + 1; lap++) {
      const count = lap <= laps ? polls.length : 1;
      for (let i = 0; i < count; i++) {
        const p = polls[i];
        const sample = {trackPct: distances[i] / length, lapDist: distances[i], speedKph: p.speedKph, brake: p.brake,
                        throttle: p.throttle, steering: p.steering, gear: 3, latG: 1, lonG: 0,
                        sessionTime: ((lap - 1) * polls.length + i) * 0.5, lapTime: i * 0.5, worldX: 0, worldY: 0};
        trackMapper.feedSample(sample, lap, true);
        liveCoach.processSample(sample, lap, true);
      }
    }
    done(liveCoach.getBaselineStatus());)";

TEST_F(LiveCoaching, TheBaselineStripShowsTheCornerCoachsProgress) {
    auto live_channel =
        real().screen_point_of("main", "[data-chat-panel] button[aria-pressed]:nth-of-type(2)");
    ASSERT_TRUE(live_channel) << page_value("document.body.innerText");
    ASSERT_TRUE(real().input().click(*live_channel));
    const std::string strip = "document.querySelector('[data-baseline-strip]')?.textContent ?? ''";
    EXPECT_TRUE(eventually([&] {
        return page_value(strip) == "Baseline: Internal Recent LapsBaseline: Warming Up"
                                    "0 corners · 0.0 avg samplesConfidence: low";
    })) << page_value(strip);

    // Two laps learn the track; six more give each corner six passes.
    auto baseline = app().in("main").run(drive_laps, nlohmann::json::array({8}));
    ASSERT_TRUE(baseline) << baseline.error();
    ASSERT_EQ((*baseline)["quality"], "stable") << baseline->dump();
    EXPECT_TRUE(eventually([&] {
        return page_value(strip) == "Baseline: Internal Recent LapsBaseline: Stable"
                                    "4 corners · 6.0 avg samplesConfidence: high";
    })) << page_value(strip);
    auto saved = app().save_screenshot("main", "baseline-stable");
    ASSERT_TRUE(saved) << saved.error();
}

} // namespace
