// Talking while driving, in the real program under Xvfb and openbox with a
// PulseAudio server of the test's own (its microphone fed with a tone) and a
// loopback maker's server: push-to-talk from the system-wide shortcut and
// from a wheel button while another program has the focus, the recording's
// upload for transcription, the recording limit, the popup over that
// program, speech decoding and the page's own capture in WebKit.

#include "support/other_program.hpp"
#include "support/real_app_test.hpp"
#include "support/service_double.hpp"
#include "support/test_artifacts.hpp"
#include "test_support/eventually.hpp"
#include "test_support/pulse_server.hpp"
#include "test_support/tone_feeder.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <thread>
#include <unistd.h>

namespace {

using kerbwise::testing::OtherProgram;
using kerbwise::testing::WebDriver;
using test_support::eventually;
using test_support::ToneFeeder;

constexpr std::string_view microphone = "wheel_mic";
constexpr unsigned microphone_rate = 48000;
// The wheel button the stored settings bind to push-to-talk.
constexpr int wheel_slot = 0, wheel_button = 5;

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class VoiceWindows : public kerbwise::testing::RealAppTest {
  protected:
    static void SetUpTestSuite() {
        pulse = std::make_unique<test_support::PulseServer>();
        if (!pulse->ready() ||
            !pulse->load_pipe_source(std::string(microphone), "Wheel microphone", microphone_rate, 1))
            return;
        pulse->pactl("set-default-source " + std::string(microphone));
        tone = std::make_unique<ToneFeeder>(pulse->fifo(std::string(microphone)), microphone_rate);

        maker = std::make_unique<kerbwise::testing::ServiceDouble>();
        maker->reply("POST", "/api/ai/transcribe",
                     {200, R"({"text":" box box ","language":"en","duration":1.2})"});
        maker->reply("POST", "/api/ai/speech", {200, read_file(REPLY_FIXTURE), "audio/mpeg"});

        // The program reaches the test's PulseAudio server through the
        // environment it inherits.
        start_app({.maker_server = maker->base_url()});
        if (real().ready())
            sign_in();
    }

    // A signed-in driver whose wheel button is bound to push-to-talk; the
    // main page starts again with that stored.
    static void sign_in() {
        WebDriver& main = app().in("main");
        auto stored = main.run(R"(
            localStorage.setItem('norvella_auth', JSON.stringify({user: {email: 'driver@example.com'},
                                 token: 'session-token', expiresAt: Date.now() + 3600000}));
            // A stored settings record replaces the defaults whole.
            const settings = {state: {settings: {pushToTalkKey: 'Ctrl+Shift+R', sttProvider: 'cloud',
                sttCloudProvider: 'whisper', pushToTalkGamepadButton: {gamepadIndex: arguments[0], buttonIndex: arguments[1]}}},
                version: 0};
            localStorage.setItem('norvella-settings', JSON.stringify(settings));
            done(true);)",
                               {wheel_slot, wheel_button});
        if (!stored || !main.refresh())
            return;
        signed_in = eventually([&] {
            auto view = main.run("done(document.querySelector('[data-shell=main]')?.dataset.view ?? null)");
            auto registered = main.invoke("plugin:global-shortcut|is_registered",
                                          {{"shortcut", "CommandOrControl+Shift+R"}});
            return view && *view == "main" && registered["value"] == true;
        });
    }

    static void TearDownTestSuite() {
        RealAppTest::TearDownTestSuite();
        maker.reset();
        tone.reset();
        pulse.reset();
    }

    void SetUp() override {
        ASSERT_TRUE(pulse && pulse->ready() && tone && tone->running()) << (pulse ? pulse->log() : "");
        RealAppTest::SetUp();
        ASSERT_TRUE(signed_in) << app().log();
    }

    static std::vector<kerbwise::testing::SeenRequest> uploads() {
        std::vector<kerbwise::testing::SeenRequest> found;
        for (const auto& request : maker->requests())
            if (request.path == "/api/ai/transcribe")
                found.push_back(request);
        return found;
    }

    static void xdotool(const std::string& arguments) {
        test_support::run_and_read("DISPLAY=" + real().display().name() + " xdotool " + arguments);
    }

    // The stand-in simulator has the focus, the main window does not.
    static std::unique_ptr<OtherProgram> other_program_active() {
        auto other = std::make_unique<OtherProgram>(real().home().environment(real().display().name()),
                                                    kerbwise::testing::artifact_folder());
        EXPECT_NE(other->window(), 0u);
        xdotool("windowactivate --sync " + std::to_string(other->window()));
        EXPECT_TRUE(eventually([&] { return real().display().active_window() == other->window(); }));
        return other;
    }

    static inline std::unique_ptr<test_support::PulseServer> pulse;
    static inline std::unique_ptr<ToneFeeder> tone;
    static inline std::unique_ptr<kerbwise::testing::ServiceDouble> maker;
    static inline bool signed_in = false;
};

TEST_F(VoiceWindows, ShortcutWhileAnotherProgramHasTheFocusRecordsAndUploadsOnce) {
    auto other = other_program_active();
    std::size_t before = uploads().size();
    std::size_t started = app().log_count("Recording started");
    ASSERT_TRUE(real().hold_to_talk("ctrl+shift+r")) << app().log();
    ASSERT_TRUE(eventually([&] { return uploads().size() == before + 1; })) << app().log();
    EXPECT_EQ(app().log_count("Recording started"), started + 1);
    const auto upload = uploads().back();
    EXPECT_EQ(upload.header("Authorization"), "Bearer session-token");
    ASSERT_TRUE(upload.parts.contains("file"));
    const auto& file = upload.parts.find("file")->second;
    EXPECT_EQ(file.filename, "audio.wav");
    EXPECT_EQ(file.content_type, "audio/wav");
    EXPECT_TRUE(file.content.starts_with("RIFF")) << file.content.substr(0, 16);
    // About a second of 16 kHz 16-bit mono from the test's microphone.
    EXPECT_GT(file.content.size(), 44u + 2u * 16000u * 6u / 10u) << file.content.size();
    EXPECT_EQ(upload.parts.find("provider")->second.content, "whisper");
    EXPECT_EQ(real().display().active_window(), other->window());

    // A brush of the key: neither a recording nor an upload.
    xdotool("keydown --delay 0 ctrl+shift+r sleep 0.08 keyup --delay 0 ctrl+shift+r");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(app().log_count("Recording started"), started + 1);
    EXPECT_EQ(uploads().size(), before + 1);
}

// A sound server whose default source is an output's monitor has no
// microphone: the press fails natively, and the driver reads why in the chat.
TEST_F(VoiceWindows, WithoutAMicrophoneAPushToTalkPressTellsSoInTheChat) {
    pulse->pactl("set-default-source speakers.monitor");
    auto notice = [] {
        return app()
            .in("main")
            .run("done(Array.from(document.querySelectorAll('[data-notice-text]'), (n) => n.textContent))")
            .value_or(nlohmann::json::array());
    };
    // Held until the chat tells (a busy program may see the press late).
    ASSERT_TRUE(real().input().key_down("ctrl+shift+r"));
    bool told = eventually([&] {
        for (const auto& text : notice())
            if (text == "⚠️ Voice error: No input device available")
                return true;
        return false;
    });
    real().input().key_up("ctrl+shift+r");
    auto screenshot = app().save_screenshot("main", "no-input-device");
    pulse->pactl("set-default-source " + std::string(microphone));
    EXPECT_TRUE(told) << notice().dump() << app().log();
    EXPECT_TRUE(screenshot) << screenshot.error();
}

// A wheel made through uinput, where the machine offers it: libmanette sees
// it come, and its button, bound in the settings as the gamepad list
// numbers it, records while another program has the focus.
TEST_F(VoiceWindows, VirtualWheelButtonRecordsAndUploads) {
    if (::access("/dev/uinput", W_OK) != 0)
        GTEST_SKIP() << "this machine offers no /dev/uinput";
    libevdev* device = libevdev_new();
    libevdev_set_name(device, "Kerbwise test wheel");
    libevdev_enable_event_type(device, EV_KEY);
    for (unsigned code = BTN_TRIGGER; code <= BTN_BASE6; ++code)
        libevdev_enable_event_code(device, EV_KEY, code, nullptr);
    input_absinfo steering{0, -32768, 32767, 0, 0, 1};
    libevdev_enable_event_type(device, EV_ABS);
    libevdev_enable_event_code(device, EV_ABS, ABS_X, &steering);
    libevdev_uinput* wheel = nullptr;
    int created = libevdev_uinput_create_from_device(device, LIBEVDEV_UINPUT_OPEN_MANAGED, &wheel);
    libevdev_free(device);
    ASSERT_EQ(created, 0);
    std::unique_ptr<libevdev_uinput, void (*)(libevdev_uinput*)> owned(wheel, libevdev_uinput_destroy);
    ASSERT_TRUE(eventually([&] { return app().log_count("Gamepad connected: Kerbwise test wheel") > 0; }));
    auto press = [&](bool down) {
        libevdev_uinput_write_event(wheel, EV_KEY, BTN_BASE, down ? 1 : 0);
        libevdev_uinput_write_event(wheel, EV_SYN, SYN_REPORT, 0);
    };

    // Where the page finds the button: the binding the settings capture would store.
    WebDriver& main = app().in("main");
    ASSERT_TRUE(main.run("window.__wheel = []; window.__KERBWISE__.listen('gamepad-button', (e) => "
                         "window.__wheel.push(e.payload)); done(true);"));
    press(true);
    press(false);
    auto seen = main.run("const wait = () => window.__wheel.length >= 2 ? done(window.__wheel[0]) : "
                         "setTimeout(wait, 10); wait();");
    ASSERT_TRUE(seen) << seen.error();
    if ((*seen)["gamepadIndex"] != wheel_slot || (*seen)["buttonIndex"] != wheel_button) {
        ASSERT_TRUE(main.run(R"(
            const settings = JSON.parse(localStorage.getItem('norvella-settings'));
            settings.state.settings.pushToTalkGamepadButton = {gamepadIndex: arguments[0], buttonIndex: arguments[1]};
            localStorage.setItem('norvella-settings', JSON.stringify(settings));
            done(true);)",
                             {(*seen)["gamepadIndex"], (*seen)["buttonIndex"]}));
        ASSERT_TRUE(main.refresh());
        ASSERT_TRUE(eventually([&] {
            return main.invoke("plugin:global-shortcut|is_registered",
                               {{"shortcut", "CommandOrControl+Shift+R"}})["value"] == true;
        }));
    }

    auto other = other_program_active();
    std::size_t before = uploads().size();
    std::size_t started = app().log_count("Recording started");
    press(true);
    ASSERT_TRUE(eventually([&] { return app().log_count("Recording started") > started; })) << app().log();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    press(false);
    ASSERT_TRUE(eventually([&] { return uploads().size() == before + 1; })) << app().log();
    EXPECT_EQ(real().display().active_window(), other->window());
}

// This machine offers no /dev/uinput, so no virtual wheel can be made here:
// the wheel's events are injected where the native button source sends
// them, and go the same way to the page's push-to-talk.
TEST_F(VoiceWindows, WheelButtonEventsWhileAnotherProgramHasTheFocusRecordAndUpload) {
    EXPECT_NE(app().log().find("Reading game controllers natively"), std::string::npos);
    auto other = other_program_active();
    std::size_t before = uploads().size();
    auto button = [&](int index, bool pressed) {
        nlohmann::json payload{{"gamepadIndex", wheel_slot},
                               {"buttonIndex", index},
                               {"pressed", pressed},
                               {"name", "Injected wheel"},
                               {"code", 0x125}};
        EXPECT_EQ(app().in("popup").invoke("plugin:event|emit",
                                           {{"event", "gamepad-button"}, {"payload", payload}})["ok"],
                  true);
    };
    button(wheel_button + 1, true); // another button does nothing
    button(wheel_button + 1, false);
    std::size_t started = app().log_count("Recording started");
    button(wheel_button, true);
    // Held until the recording runs, and a question's length longer.
    ASSERT_TRUE(eventually([&] { return app().log_count("Recording started") > started; })) << app().log();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    button(wheel_button, false);
    ASSERT_TRUE(eventually([&] { return uploads().size() == before + 1; })) << app().log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(uploads().size(), before + 1);
    EXPECT_EQ(real().display().active_window(), other->window());
}

// A microphone that delivers faster than real time fills the recording to
// its limit within about a second, in thousands of small chunks, each one
// level event to both pages. A page takes them in a few deliveries, not one
// each, so the limit ends the recording as a release would: what was
// captured is uploaded once, and the next press records.
TEST_F(VoiceWindows, TheRecordingLimitReachedByAFastToneEndsInOneUploadAndAWorkingNextPress) {
    const std::string fast_microphone = "bursting_mic";
    ASSERT_TRUE(pulse->load_pipe_source(fast_microphone, "Bursting microphone", microphone_rate, 1))
        << pulse->log();
    struct DefaultMicrophoneAgain {
        ~DefaultMicrophoneAgain() { pulse->pactl("set-default-source " + std::string(microphone)); }
    } restore;
    ToneFeeder burst(pulse->fifo(fast_microphone), microphone_rate, ToneFeeder::Pace::AsFastAsRead);
    ASSERT_TRUE(burst.running());
    pulse->pactl("set-default-source " + fast_microphone);

    // The main page counts the level events it is handed, and in how many
    // deliveries: the handlers of one delivery all run before a microtask
    // the first of them queues.
    WebDriver& main = app().in("main");
    ASSERT_TRUE(main.run(R"(
        window.__levels = {events: 0, deliveries: 0};
        let delivering = false;
        window.__stopCounting = window.__KERBWISE__.listen('audio-level', () => {
          window.__levels.events++;
          if (delivering) return;
          delivering = true;
          window.__levels.deliveries++;
          queueMicrotask(() => { delivering = false; });
        });
        done(true);)"));

    constexpr std::string_view size_limit = "Max audio buffer size reached, auto-stopping";
    std::size_t before = uploads().size();
    std::size_t started = app().log_count("Recording started");
    std::size_t limits = app().log_count(size_limit);
    // The key stays down until the upload: the limit alone ends the
    // recording, and the release that follows finds nothing to stop.
    ASSERT_TRUE(real().input().key_down("ctrl+shift+r"));
    bool limited = eventually([&] { return app().log_count(size_limit) > limits; });
    bool uploaded = limited && eventually([&] { return uploads().size() == before + 1; });
    real().input().key_up("ctrl+shift+r");
    ASSERT_TRUE(limited) << app().log();
    ASSERT_TRUE(uploaded) << app().log();
    EXPECT_EQ(app().log_count("Recording started"), started + 1);
    const auto limited_upload = uploads().back();
    const auto& file = limited_upload.parts.find("file")->second;
    // The chunk that would have gone past 960000 samples is not kept.
    EXPECT_LE(file.content.size(), 44u + 2u * 960'000u);
    EXPECT_GT(file.content.size(), 44u + 2u * 950'000u) << file.content.size();

    // Thousands of level events, handed over together instead of one by one.
    auto levels = main.run("window.__stopCounting(); done(window.__levels)");
    ASSERT_TRUE(levels) << levels.error();
    EXPECT_GT((*levels)["events"].get<int>(), 1000) << levels->dump();
    EXPECT_LT((*levels)["deliveries"].get<int>() * 10, (*levels)["events"].get<int>()) << levels->dump();

    pulse->pactl("set-default-source " + std::string(microphone));
    auto voice_state = [] {
        return app()
            .in("main")
            .run("done(document.querySelector('[data-voice-state]')?.dataset.voiceState ?? null)")
            .value_or(nullptr);
    };
    ASSERT_TRUE(eventually([&] { return voice_state() == "idle"; })) << voice_state().dump();
    EXPECT_EQ(uploads().size(), before + 1);
    ASSERT_TRUE(real().hold_to_talk("ctrl+shift+r")) << app().log();
    ASSERT_TRUE(eventually([&] { return uploads().size() == before + 2; })) << app().log();
    // A recording of its own, not the full buffer of the last one again.
    EXPECT_LT(uploads().back().parts.find("file")->second.content.size(), 44u + 2u * 16'000u * 10u)
        << app().log();
    ASSERT_TRUE(eventually([&] { return voice_state() == "idle"; })) << voice_state().dump();
    auto screenshot = app().save_screenshot("main", "recording-limit-then-next-press");
    EXPECT_TRUE(screenshot) << screenshot.error();
}

TEST_F(VoiceWindows, PopupShowsOverTheActiveMainWindowWithoutTakingTheFocusAndHidesAfterItsTime) {
    unsigned long main = app().x11_window("main");
    unsigned long popup = app().x11_window("popup");
    xdotool("windowactivate --sync " + std::to_string(main));
    ASSERT_TRUE(eventually([&] { return real().display().active_window() == main; }));
    ASSERT_EQ(real().display().map_state(popup), "IsUnMapped");
    nlohmann::json message{
        {"id", "popup-msg-1-0"},      {"content", "Yellow flag in sector 2. Lift and hold position."},
        {"priority", "high"},         {"autoDismissMs", 4000},
        {"dismissOnSpeechEnd", true}, {"characterName", "Vector"}};
    ASSERT_EQ(app().in("main").invoke("plugin:event|emit",
                                      {{"event", "popup:show-message"}, {"payload", message}})["ok"],
              true);
    ASSERT_TRUE(eventually([&] { return real().display().map_state(popup) == "IsViewable"; }));
    std::string geometry = test_support::run_and_read("DISPLAY=" + real().display().name() +
                                                      " xwininfo -id " + std::to_string(popup));
    EXPECT_NE(geometry.find("Absolute upper-left X:  50\n"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Absolute upper-left Y:  50\n"), std::string::npos) << geometry;
    EXPECT_EQ(real().display().active_window(), main);
    auto text = app().in("popup").run(R"(
        const wait = () => { const card = document.querySelector('[data-popup-card]');
                             card ? setTimeout(() => done(card.innerText), 300) : setTimeout(wait, 20); };
        wait();)");
    ASSERT_TRUE(text) << text.error();
    EXPECT_NE(text->get<std::string>().find("Yellow flag in sector 2. Lift and hold position."),
              std::string::npos);
    EXPECT_NE(text->get<std::string>().find("URGENT"), std::string::npos);
    auto screenshot = app().save_screenshot("popup", "popup-card");
    EXPECT_TRUE(screenshot) << screenshot.error();
    EXPECT_TRUE(eventually([&] { return real().display().map_state(popup) == "IsUnMapped"; }));
    EXPECT_EQ(real().display().active_window(), main);
}

TEST_F(VoiceWindows, PopupCardOfAReplyThatIsOnlyALapTimeBlockShowsItsLapTime) {
    unsigned long popup = app().x11_window("popup");
    ASSERT_TRUE(eventually([&] { return real().display().map_state(popup) == "IsUnMapped"; },
                           std::chrono::seconds(10)));
    // What the chat screen sends for a reply that is only a lap-time block:
    // no words, the parsed block.
    nlohmann::json message{{"id", "popup-msg-2-0"},
                           {"content", ""},
                           {"richContent", nlohmann::json::array({{{"id", "rich-1"},
                                                                   {"type", "lapTime"},
                                                                   {"time", 92.456},
                                                                   {"lapNumber", 5},
                                                                   {"delta", -0.5},
                                                                   {"isPersonalBest", true}}})},
                           {"priority", "normal"},
                           {"autoDismissMs", 6000},
                           {"characterName", "Vector"}};
    ASSERT_EQ(app().in("main").invoke("plugin:event|emit",
                                      {{"event", "popup:show-message"}, {"payload", message}})["ok"],
              true);
    ASSERT_TRUE(eventually([&] { return real().display().map_state(popup) == "IsViewable"; }));
    auto text = app().in("popup").run(R"(
        const wait = () => { const time = document.querySelector('[data-popup-card] [data-lap-time]');
                             time ? setTimeout(() => done(document.querySelector('[data-popup-card]').innerText), 300)
                                  : setTimeout(wait, 20); };
        wait();)");
    ASSERT_TRUE(text) << text.error();
    EXPECT_NE(text->get<std::string>().find("1:32.456"), std::string::npos) << text->dump();
    EXPECT_NE(text->get<std::string>().find("Lap 5"), std::string::npos) << text->dump();
    auto screenshot = app().save_screenshot("popup", "popup-lap-time-card");
    EXPECT_TRUE(screenshot) << screenshot.error();
    EXPECT_TRUE(eventually([&] { return real().display().map_state(popup) == "IsUnMapped"; },
                           std::chrono::seconds(12)));
}

TEST_F(VoiceWindows, SynthesisedMp3DecodesInTheWebView) {
    auto decoded = app().in("main").run(R"(
        window.__KERBWISE__.invoke('text_to_speech', {text: 'Box this lap.', voiceProvider: 'openai'})
          .then((bytes) => new AudioContext().decodeAudioData(Uint8Array.from(bytes).buffer))
          .then((buffer) => done({seconds: buffer.duration, channels: buffer.numberOfChannels}),
                (error) => done({error: String(error)}));)");
    ASSERT_TRUE(decoded) << decoded.error();
    ASSERT_TRUE(decoded->contains("seconds")) << decoded->dump();
    EXPECT_NEAR((*decoded)["seconds"].get<double>(), 5.04, 0.1) << decoded->dump();
    const auto speech = maker->last_request();
    EXPECT_EQ(speech.path, "/api/ai/speech");
    EXPECT_EQ(nlohmann::json::parse(speech.body)["response_format"], "mp3");
}

TEST_F(VoiceWindows, WorkletCapturesLevelsFromTheStandInMicrophone) {
    auto captured = app().in("main").run(R"(
        (async () => {
          const stream = await navigator.mediaDevices.getUserMedia({audio: {echoCancellation: true}});
          const context = new AudioContext();
          await context.audioWorklet.addModule('/audio-recorder.worklet.js');
          const node = new AudioWorkletNode(context, 'audio-recorder');
          const levels = [];
          let samples = 0;
          node.port.onmessage = (message) => { levels.push(message.data.level); samples += message.data.samples.length; };
          context.createMediaStreamSource(stream).connect(node);
          node.connect(context.destination);
          await new Promise((resolve) => setTimeout(resolve, 1500));
          stream.getTracks().forEach((track) => track.stop());
          await context.close();
          done({blocks: levels.length, samples, loudest: Math.max(...levels), rate: context.sampleRate,
                label: stream.getAudioTracks()[0].label});
        })().catch((error) => done({error: String(error)}));)");
    ASSERT_TRUE(captured) << captured.error();
    ASSERT_TRUE(captured->contains("blocks")) << captured->dump();
    EXPECT_GT((*captured)["blocks"].get<int>(), 100) << captured->dump(); // 128-sample blocks for 1.5 s
    EXPECT_EQ((*captured)["samples"].get<int>(), 128 * (*captured)["blocks"].get<int>());
    EXPECT_GT((*captured)["loudest"].get<double>(), 0.0) << captured->dump();
}

TEST_F(VoiceWindows, KeysThePageMayTakeOnTheirOwnRegisterSystemWide) {
    WebDriver& main = app().in("main");
    ASSERT_TRUE(
        main.run("window.__keys = []; window.__KERBWISE__.listen('global-shortcut://triggered', (e) => "
                 "window.__keys.push(e.payload)); done(true);"));
    for (const char* key : {"F9", "Numpad0", "NumpadEnter", "ScrollLock"})
        ASSERT_EQ(main.invoke("plugin:global-shortcut|register", {{"shortcut", key}})["ok"], true) << key;
    auto other = other_program_active();
    xdotool("key F9 key KP_0");
    auto keys = app().in("main").run(
        "const wait = () => window.__keys.length >= 4 ? done(window.__keys) : setTimeout(wait, 10); wait();");
    ASSERT_TRUE(keys) << keys.error();
    EXPECT_EQ(*keys, nlohmann::json::parse(
                         R"([{"shortcut":"F9","state":"Pressed"},{"shortcut":"F9","state":"Released"},
                                              {"shortcut":"Numpad0","state":"Pressed"},{"shortcut":"Numpad0","state":"Released"}])"));
    for (const char* key : {"F9", "Numpad0", "NumpadEnter", "ScrollLock"})
        EXPECT_EQ(app().in("main").invoke("plugin:global-shortcut|unregister", {{"shortcut", key}})["ok"],
                  true);
}

// The driver asks twice, typed and then spoken half a second later, while a
// coaching reply runs, the model taking 3 s over each answer: both questions
// are kept and answered, one after the other in the order asked, each reply
// below its question, and the spoken one's reply is read out.
TEST_F(VoiceWindows, ATypedAndASpokenQuestionDuringACoachingReplyAreEachAnsweredInTurn) {
    using namespace std::chrono_literals;
    auto last_user_text = [](const std::string& body) {
        auto messages = nlohmann::json::parse(body)["messages"];
        for (auto message = messages.rbegin(); message != messages.rend(); ++message)
            if ((*message)["role"] == "user")
                return (*message)["content"].get<std::string>();
        return std::string();
    };
    maker->reply_with(
        "POST", "/api/ai/chat", [last_user_text](const kerbwise::testing::SeenRequest& request) {
            nlohmann::json message{{"role", "assistant"},
                                   {"content", "Answer to: " + last_user_text(request.body)}};
            return kerbwise::testing::Reply{
                200,
                nlohmann::json{
                    {"choices", nlohmann::json::array({{{"message", message}, {"finish_reason", "stop"}}})}}
                    .dump(),
                "application/json", kerbwise::testing::ReplyEnding::Whole, 3s};
        });
    // The bodies of the requests to a path, in the order they came.
    auto bodies_to = [](const std::string& path) {
        std::vector<std::string> bodies;
        for (const auto& request : maker->requests())
            if (request.path == path)
                bodies.push_back(request.body);
        return bodies;
    };
    auto chats = [&] { return bodies_to("/api/ai/chat"); };
    auto speech = [&] { return bodies_to("/api/ai/speech"); };
    WebDriver& main = app().in("main");
    ASSERT_TRUE(main.run(R"(
        document.querySelector('button[aria-label="Enable voice"]')?.click();
        done(true);)"));
    const std::size_t chats_before = chats().size(), speech_before = speech().size();

    ASSERT_TRUE(main.run("window.__kerbwiseCoaching.coachingEngine.onFlagChange('Green'); done(true);"));
    ASSERT_TRUE(eventually([&] { return chats().size() == chats_before + 1; })) << app().log();
    auto typed = main.run(R"(
        const field = document.querySelector('input[placeholder="Type a message..."]');
        const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), 'value').set;
        setter.call(field, 'How much fuel is left?');
        field.dispatchEvent(new Event('input', {bubbles: true}));
        setTimeout(() => {
            document.querySelector('button[aria-label=Send]').click();
            setTimeout(() => done(field.value), 100);
        }, 50);)");
    ASSERT_TRUE(typed) << typed.error();
    std::this_thread::sleep_for(500ms);
    const std::size_t uploads_before = uploads().size();
    ASSERT_TRUE(real().hold_to_talk("ctrl+shift+r")) << app().log();
    ASSERT_TRUE(eventually([&] { return uploads().size() == uploads_before + 1; })) << app().log();
    // The typed question shows at once, its reply still to come.
    auto waiting = app().save_screenshot("main", "question-waiting-for-its-turn");
    EXPECT_TRUE(waiting) << waiting.error();

    ASSERT_TRUE(eventually([&] { return chats().size() == chats_before + 3; })) << app().log();
    auto asked = chats();
    EXPECT_NE(last_user_text(asked[chats_before]).find("[COACHING EVENT:type=flag_change]"),
              std::string::npos);
    EXPECT_EQ(last_user_text(asked[chats_before + 1]), "How much fuel is left?");
    EXPECT_EQ(last_user_text(asked[chats_before + 2]), "box box");
    auto general = [&] {
        return main
            .run(R"(
                const stored = JSON.parse(localStorage.getItem('norvella-conversations')).state.currentConversation.messages;
                done(stored.filter((m) => m.channel === 'general' && m.role !== 'system').slice(-4)
                           .map((m) => [m.role, m.content, m.isThinking ?? false]));)")
            .value_or(nlohmann::json());
    };
    const nlohmann::json answered = nlohmann::json::parse(R"([
        ["user", "How much fuel is left?", false], ["assistant", "Answer to: How much fuel is left?", false],
        ["user", "box box", false], ["assistant", "Answer to: box box", false]])");
    EXPECT_TRUE(eventually([&] { return general() == answered; })) << general().dump();
    // Only the spoken question's reply is read out.
    EXPECT_TRUE(eventually([&] {
        auto read_out = speech();
        return read_out.size() == speech_before + 1 &&
               read_out.back().find("Answer to: box box") != std::string::npos;
    })) << app().log();
    EXPECT_EQ(*typed, "");
    main.run("setTimeout(() => done(true), 300)");
    auto screenshot = app().save_screenshot("main", "questions-answered-in-turn");
    EXPECT_TRUE(screenshot) << screenshot.error();
}

} // namespace
