// Speech recognition on this machine, in the real program under Xvfb with a
// PulseAudio server of the test's own (its microphone fed with a tone): a
// speech model the test writes itself, loaded through the page bridge, a
// recording transcribed by it, models that cannot be loaded (each answering
// why, the program alive and the model before still loaded), and
// push-to-talk with local recognition chosen, whose text becomes the
// driver's message in the chat.

#include "support/real_app_test.hpp"
#include "support/service_double.hpp"
#include "support/test_model.hpp"
#include "test_support/eventually.hpp"
#include "test_support/pulse_server.hpp"
#include "test_support/tone_feeder.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace {

using kerbwise::testing::WebDriver;
using kerbwise::transcriber::testing::make_test_model;
using kerbwise::transcriber::testing::TestModel;
using kerbwise::transcriber::testing::write_model_file;
using test_support::eventually;

constexpr std::string_view microphone = "desk_mic";
constexpr unsigned microphone_rate = 16000;

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Engine processes started for this test's data folder (their one argument
// is a model file inside it).
int engine_processes(const std::filesystem::path& data) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        auto cmdline = read_file(entry.path() / "cmdline");
        if (cmdline.find("kerbwise-transcriber") != std::string::npos &&
            cmdline.find(data.string()) != std::string::npos)
            ++count;
    }
    return count;
}

class LocalTranscription : public kerbwise::testing::RealAppTest {
  protected:
    static void SetUpTestSuite() {
        pulse = std::make_unique<test_support::PulseServer>();
        if (!pulse->ready() ||
            !pulse->load_pipe_source(std::string(microphone), "Desk microphone", microphone_rate, 1))
            return;
        pulse->pactl("set-default-source " + std::string(microphone));
        tone =
            std::make_unique<test_support::ToneFeeder>(pulse->fifo(std::string(microphone)), microphone_rate);
        maker = std::make_unique<kerbwise::testing::ServiceDouble>();
        maker->reply(
            "POST", "/api/ai/chat",
            {200, nlohmann::json{{"choices", nlohmann::json::array(
                                                 {{{"message", {{"role", "assistant"}, {"content", "Copy."}}},
                                                   {"finish_reason", "stop"}}})}}
                      .dump()});
        start_app({.maker_server = maker->base_url()});
        if (real().ready())
            write_model_file(models() / "ggml-tiny.bin", model().bytes);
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
    }

    static std::filesystem::path models() { return real().home().data() / "kerbwise" / "models"; }
    static const TestModel& model() {
        static const TestModel written = make_test_model();
        return written;
    }

    static nlohmann::json invoke(const std::string& name,
                                 const nlohmann::json& args = nlohmann::json::object()) {
        return app().in("main").invoke(name, args);
    }

    // A recording of about that length from the test's microphone, stopped;
    // answers how many samples its WAV holds (0 when it failed).
    static std::size_t record(std::chrono::milliseconds length) {
        if (invoke("start_recording")["ok"] != true)
            return 0;
        std::this_thread::sleep_for(length);
        // The WAV stays in the page: only its length crosses back to the test.
        auto stopped = app().in("main").run(
            "window.__KERBWISE__.invoke('stop_recording')"
            ".then((wav) => done(wav.byteLength ?? wav.length), (e) => done(String(e)))");
        if (!stopped || !stopped->is_number())
            return 0;
        return (stopped->get<std::size_t>() - 44) / 2;
    }

    static inline std::unique_ptr<test_support::PulseServer> pulse;
    static inline std::unique_ptr<test_support::ToneFeeder> tone;
    static inline std::unique_ptr<kerbwise::testing::ServiceDouble> maker;
};

TEST_F(LocalTranscription, ARecordingIsTranscribedWithTheModelPreparedForIt) {
    // Nothing of the engine runs before the first preparation.
    EXPECT_EQ(engine_processes(real().home().data()), 0);
    auto unprepared = invoke("transcribe_audio_local");
    EXPECT_EQ(unprepared["ok"], false);

    auto prepared = invoke("init_local_transcriber", {{"modelName", "Tiny"}});
    ASSERT_EQ(prepared["ok"], true) << prepared.dump() << app().log();
    EXPECT_EQ(engine_processes(real().home().data()), 1);
    // The same model again is the one loaded: no second engine.
    EXPECT_EQ(invoke("init_local_transcriber", {{"modelName", "tiny"}})["ok"], true);
    EXPECT_EQ(engine_processes(real().home().data()), 1);

    const std::size_t samples = record(std::chrono::milliseconds(1500));
    ASSERT_GT(samples, 0u) << app().log();
    auto heard = invoke("transcribe_audio_local", {{"language", "en"}});
    ASSERT_EQ(heard["ok"], true) << heard.dump() << app().log();
    const auto& answer = heard["value"];
    ASSERT_TRUE(answer["text"].is_string()) << answer.dump();
    EXPECT_EQ(answer["language"], "en");
    EXPECT_NEAR(answer["duration"].get<double>(), static_cast<double>(samples) / 16000.0, 1e-3);
    // The kept recording serves a second transcription as well.
    EXPECT_EQ(invoke("transcribe_audio_local")["ok"], true);
}

TEST_F(LocalTranscription, AModelThatCannotBeLoadedSaysWhyAndLeavesTheModelBeforeIt) {
    ASSERT_EQ(invoke("init_local_transcriber", {{"modelName", "tiny"}})["ok"], true) << app().log();
    ASSERT_GT(record(std::chrono::milliseconds(800)), 0u) << app().log();

    const auto& whole = model().bytes;
    const auto& layout = model().layout;
    auto cut = [&](std::size_t length) {
        return std::vector<std::uint8_t>(whole.begin(), whole.begin() + length);
    };
    auto wrong_magic = whole;
    wrong_magic[0] = 'G';
    struct Case {
        const char* what;
        std::string name;
        std::optional<std::vector<std::uint8_t>> file; // none: not downloaded
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"an unknown name", "large-v3", std::nullopt, "Invalid model name"},
        {"a model not downloaded", "base", std::nullopt, "Speech model \"base\" is not downloaded"},
        {"a file of another kind", "small", wrong_magic,
         "Speech model \"small\" (ggml-small.bin) is not a whisper"},
        {"a file cut in its dimensions", "medium", cut(layout.hyper_parameters + 10), "is damaged"},
        {"a file cut in its mel filters", "medium", cut(layout.mel_filters + 1000), "is damaged"},
        {"a file cut in its vocabulary", "medium", cut(layout.vocabulary + 5000), "is damaged"},
        {"a file cut in its first weight", "medium", cut(layout.first_weight + 30), "is damaged"},
        {"a file cut in its last weight", "medium", cut(layout.size - 7), "is damaged"},
        {"an empty file", "medium", std::vector<std::uint8_t>{}, "is not a whisper model file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(models() / "ggml-base.bin");
        if (c.file)
            write_model_file(models() / (c.name == "small" ? "ggml-small.bin" : "ggml-medium.bin"), *c.file);
        auto refused = invoke("init_local_transcriber", {{"modelName", c.name}});
        ASSERT_EQ(refused["ok"], false) << refused.dump();
        auto error = refused["error"].get<std::string>();
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        if (c.name != "large-v3") {
            EXPECT_NE(error.find(c.name), std::string::npos) << error;
        }
        // The program answers the next command, with the model before still loaded.
        ASSERT_TRUE(app().running()) << app().log();
        auto heard = invoke("transcribe_audio_local");
        EXPECT_EQ(heard["ok"], true) << heard.dump();
    }
    EXPECT_EQ(engine_processes(real().home().data()), 1);
}

TEST_F(LocalTranscription, PushToTalkWithLocalRecognitionShowsTheTranscribedTextAsTheDriversMessage) {
    WebDriver& main = app().in("main");
    auto stored = main.run(R"(
        localStorage.setItem('norvella_auth', JSON.stringify({user: {email: 'driver@example.com'},
                             token: 'session-token', expiresAt: Date.now() + 3600000}));
        localStorage.setItem('norvella-settings', JSON.stringify({state: {settings: {pushToTalkKey: 'Ctrl+Shift+R',
            sttProvider: 'local', whisperModel: 'tiny', preferredLanguage: 'en'}}, version: 0}));
        done(true);)");
    ASSERT_TRUE(stored && app().reload("main")) << app().log();
    std::size_t loads = app().log_count("Speech model ggml-tiny.bin loaded");
    auto user_text = [&] {
        auto text = main.run("done(document.querySelector('[data-chat-area=general] [data-bubble=user]')"
                             "?.innerText ?? null)");
        return text && text->is_string() ? text->get<std::string>() : std::string();
    };
    ASSERT_TRUE(eventually([&] {
        auto view = main.run("done(document.querySelector('[data-shell=main]')?.dataset.view ?? null)");
        auto registered =
            main.invoke("plugin:global-shortcut|is_registered", {{"shortcut", "CommandOrControl+Shift+R"}});
        return view && *view == "main" && registered["value"] == true;
    })) << app().log();

    ASSERT_TRUE(real().hold_to_talk("ctrl+shift+r", std::chrono::milliseconds(1500))) << app().log();
    ASSERT_TRUE(eventually([&] { return !user_text().empty(); })) << app().log();
    // The page's own preparation found the model loaded already.
    EXPECT_EQ(app().log_count("Speech model ggml-tiny.bin loaded"), loads);
    auto heard = invoke("transcribe_audio_local");
    ASSERT_EQ(heard["ok"], true) << heard.dump();
    // The bubble shows the text, then the time it was said.
    EXPECT_TRUE(user_text().starts_with(heard["value"]["text"].get<std::string>() + "\n")) << user_text();
    auto screenshot = app().save_screenshot("main", "local-transcription-message");
    EXPECT_TRUE(screenshot) << screenshot.error();
}

} // namespace
