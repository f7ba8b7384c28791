// Speaking the live corner callouts in the real program: WebKitGTK's speech
// synthesis lists its voices once it has told the page they changed, and a
// callout given to the page's own speech queue plays, as a stream of the
// test's private PulseAudio server with its null output, to its end. The
// page's queue is reached the way the page's coaching reaches it: its
// singleton, which a WebDriver-controlled page lends the session's scripts.

#include "support/pulse_server.hpp"
#include "support/real_app_test.hpp"

#include <algorithm>
#include <chrono>
#include <future>
#include <gtest/gtest.h>

namespace {

using kerbwise::testing::eventually;
using kerbwise::testing::PulseServer;

class CalloutSpeech : public kerbwise::testing::RealAppTest {
  protected:
    // The server first: the program and its web process reach it through
    // the PULSE_SERVER it sets for this process.
    static void SetUpTestSuite() {
        s_pulse = std::make_unique<PulseServer>();
        start_app();
    }
    static void TearDownTestSuite() {
        RealAppTest::TearDownTestSuite();
        s_pulse.reset();
    }

    void SetUp() override {
        ASSERT_TRUE(s_pulse->ready()) << s_pulse->log();
        RealAppTest::SetUp();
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

TEST_F(CalloutSpeech, TheBrowserListsEnglishVoices) {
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

TEST_F(CalloutSpeech, ACalloutPlaysToItsEndOnTheNullOutput) {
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
    EXPECT_TRUE(eventually([] { return playback_streams() == 0; }, std::chrono::seconds(10)))
        << s_pulse->pactl("list sink-inputs");
}

} // namespace
