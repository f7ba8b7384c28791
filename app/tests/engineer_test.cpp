// The whole engineer in the real program, as a driver has it during a race:
// the iRacing emulator drives, a loopback maker's server plays the language
// model, the transcription and the voice, and a loopback update service
// offers a newer version. A typed question is answered from the emulator's
// fuel and telemetry; with the simulator's window in front, a reply comes as
// a popup card and an urgent one says so; push-to-talk from the system-wide
// shortcut is transcribed, answered and spoken; a completed lap brings a
// coaching callout; the update offer comes 3 s after the main shell, tells
// why it cannot install here, and goes away on "Later". Everything is checked
// where it lands: the doubles' requests, the windows' X states, the page's
// stored conversation, and the screenshots kept beside the logs.

#include "iracing_emulator/emulator_process.hpp"
#include "support/other_program.hpp"
#include "support/page_state.hpp"
#include "support/real_app_test.hpp"
#include "support/service_double.hpp"
#include "support/test_artifacts.hpp"
#include "test_support/eventually.hpp"
#include "test_support/pulse_server.hpp"
#include "test_support/scoped_env.hpp"
#include "test_support/tone_feeder.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <iostream>
#include <thread>

namespace {

using kerbwise::testing::SeenRequest;
using kerbwise::testing::WebDriver;
using test_support::eventually;
using namespace std::chrono_literals;

constexpr const char* microphone = "wheel_mic";
constexpr unsigned microphone_rate = 48000;

// What the emulator holds while it drives: the tools must hand these to the model.
constexpr double fuel_litres = 37.5;
constexpr double engine_rpm = 7150;
constexpr int gear = 5;
constexpr double speed_ms = 55; // 198 km/h

std::string drive_script() {
    return "session track=Spa cars=6 player=2 name=RACE sectors=3\n"
           "pace lap=90 wall=12s\n"
           "set FuelLevel=" +
           std::to_string(fuel_litres) + " RPM=" + std::to_string(engine_rpm) +
           " Gear=" + std::to_string(gear) + " Speed=" + std::to_string(speed_ms) + "\nhold\n";
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string chat_reply(const nlohmann::json& message, const char* finish) {
    return nlohmann::json{
        {"choices", nlohmann::json::array({{{"message", message}, {"finish_reason", finish}}})}}
        .dump();
}

std::string text_reply(const std::string& text) {
    return chat_reply({{"role", "assistant"}, {"content", text}}, "stop");
}

nlohmann::json tool_call(const char* id, const char* name) {
    return {{"id", id}, {"type", "function"}, {"function", {{"name", name}, {"arguments", "{}"}}}};
}

// The driver's stored settings (a stored record replaces the defaults whole):
// speaker on, the cloud model at the maker's double, push-to-talk on the
// default key, the popup on while a simulator runs, coaching off until a
// test switches it on.
nlohmann::json driver_settings(const std::string& maker) {
    return {
        {"settings",
         {{"voice", "nova"},
          {"ttsVoiceProvider", "openai"},
          {"sttProvider", "cloud"},
          {"sttCloudProvider", "whisper"},
          {"pushToTalkKey", "Ctrl+Shift+R"},
          {"llmProvider",
           {{"providerType", "cloud"},
            {"endpoint", maker},
            {"model", "gpt-5-mini"},
            {"temperature", 1},
            {"maxTokens", 1024}}},
          {"preferredLanguage", "en"},
          {"coachingLevel", "off"},
          {"raceAssistant", {{"popupMode", "compact"}, {"liveCoachingEnabled", false}}},
          {"popup",
           {{"enabledWhenSimRunning", true}, {"autoHideDuration", 8000}, {"showRuntimeMetaFooter", true}}}}}};
}

class WholeEngineer : public kerbwise::testing::RealAppTest {
  protected:
    // The sound server first: the program and its web process reach it
    // through the PULSE_SERVER it sets for this process. The emulator runs
    // before the chat screen starts: a reply goes to the popup only once the
    // chat screen's own detection has seen a simulator, which it looks for
    // when it starts and every 5 s after. The emulator's objects take the
    // names of the program's own home, so the program starts first, signed
    // out, and the driver's sign-in and settings, stored once the emulator
    // runs, start the page again with the chat screen.
    static void SetUpTestSuite() {
        using namespace kerbwise::testing;
        s_pulse = std::make_unique<test_support::PulseServer>();
        if (s_pulse->ready() &&
            s_pulse->load_pipe_source(microphone, "Wheel microphone", microphone_rate, 1)) {
            s_pulse->pactl(std::string("set-default-source ") + microphone);
            s_tone = std::make_unique<test_support::ToneFeeder>(s_pulse->fifo(microphone), microphone_rate);
        }
        s_maker = std::make_unique<ServiceDouble>();
        s_maker->reply("POST", "/api/ai/speech", {200, read_file(REPLY_FIXTURE), "audio/mpeg"});
        s_updates = std::make_unique<ServiceDouble>();
        s_updates->reply("GET", "/api/update/latest", {204, "", "application/json"});

        start_app({.maker_server = s_maker->base_url(),
                   .environment = {{"KERBWISE_UPDATE_BASE", s_updates->base_url()}}});
        if (!real().ready())
            return;
        start_emulator();
        s_signed_in = real().seed_local_storage(
            {{stored_sign_in_key, stored_sign_in("session-token", {{"email", "d@example.com"}})},
             {"norvella-settings", persisted_store(driver_settings(s_maker->base_url()), 0)}});
    }
    static void TearDownTestSuite() {
        s_emulator.reset();
        s_prefix.reset();
        RealAppTest::TearDownTestSuite();
        s_updates.reset();
        s_maker.reset();
        s_tone.reset();
        s_pulse.reset();
    }

    void SetUp() override {
        ASSERT_TRUE(s_pulse->ready() && s_tone && s_tone->running()) << s_pulse->log();
        RealAppTest::SetUp();
        ASSERT_TRUE(s_emulator) << "the emulator did not start";
        ASSERT_TRUE(s_signed_in) << app().log();
        ASSERT_TRUE(eventually([] {
            return page_value("document.querySelector('[data-shell=main]')?.dataset.view") == "main";
        })) << app().log();
    }

    // The emulator writes the objects the program's own home names.
    static void start_emulator() {
        auto env = real().home().environment(real().display().name());
        s_prefix =
            std::make_unique<test_support::ScopedEnv>("KERBWISE_SHM_PREFIX", env["KERBWISE_SHM_PREFIX"]);
        auto emulator = iracing_emulator::start_emulator_process(drive_script(), {"--quiet"});
        if (emulator)
            s_emulator = std::make_unique<test_support::ChildProcess>(std::move(*emulator));
        // The page polls the processes every 5 s; the live data service looks
        // for the simulator's memory on its own round.
        eventually([] { return app().in("main").invoke("detect_running_sims")["value"].size() > 0; });
        app().log_shows("Reading live data from iRacing");
    }

    static nlohmann::json page_value(const std::string& expression) {
        return app().in("main").run("done(" + expression + ")").value_or(nlohmann::json("webdriver failed"));
    }

    static std::vector<SeenRequest> requests_to(const std::string& path) {
        std::vector<SeenRequest> found;
        for (auto& request : s_maker->requests())
            if (request.path == path)
                found.push_back(std::move(request));
        return found;
    }
    static std::vector<nlohmann::json> chat_requests() {
        std::vector<nlohmann::json> bodies;
        for (const auto& request : requests_to("/api/ai/chat"))
            bodies.push_back(nlohmann::json::parse(request.body));
        return bodies;
    }
    // Each chat request's message roles and its last message, for failure texts.
    static std::string roles_of_chats() {
        std::string text;
        for (const auto& chat : chat_requests()) {
            for (const auto& message : chat["messages"])
                text += message["role"].get<std::string>() + " ";
            text += "| " + chat["messages"].back().dump().substr(0, 300) + "\n";
        }
        return text;
    }
    static std::string last_user_message(const nlohmann::json& chat) {
        for (auto message = chat["messages"].rbegin(); message != chat["messages"].rend(); ++message)
            if ((*message)["role"] == "user")
                return (*message)["content"].get<std::string>();
        return {};
    }

    // Typed into the General channel's input by the page's own events, so
    // that whichever window has the focus keeps it.
    static void send_typed(const std::string& text) {
        auto sent = app().in("main").run(R"(
            const field = document.querySelector('input[placeholder="Type a message..."]');
            const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), 'value').set;
            setter.call(field, arguments[0]);
            field.dispatchEvent(new Event('input', {bubbles: true}));
            setTimeout(() => { document.querySelector('button[aria-label=Send]').click(); done(true); }, 50);)",
                                         {text});
        ASSERT_TRUE(sent) << sent.error();
    }

    static std::string shown_text(const std::string& label) {
        return app()
            .in(label)
            .run("done(document.body.innerText)")
            .value_or(nlohmann::json(""))
            .get<std::string>();
    }

    static void xdotool(const std::string& arguments) {
        test_support::run_and_read("DISPLAY=" + real().display().name() + " xdotool " + arguments);
    }

    // The stand-in simulator window has the focus, the main window does not.
    static std::unique_ptr<kerbwise::testing::OtherProgram> simulator_in_front() {
        auto other = std::make_unique<kerbwise::testing::OtherProgram>(
            real().home().environment(real().display().name()), kerbwise::testing::artifact_folder());
        EXPECT_NE(other->window(), 0u);
        xdotool("windowactivate --sync " + std::to_string(other->window()));
        EXPECT_TRUE(eventually([&] { return real().display().active_window() == other->window(); }));
        // The page hears of the focus change through the window's event.
        std::this_thread::sleep_for(300ms);
        return other;
    }

    // Once the bubbles' entry and exit animations (0.2 s) have run.
    static void screenshot(const std::string& label, const std::string& name) {
        app().in(label).run("setTimeout(() => done(true), 300)");
        auto saved = app().save_screenshot(label, name);
        ASSERT_TRUE(saved) << saved.error();
    }

    static inline std::unique_ptr<test_support::PulseServer> s_pulse;
    static inline std::unique_ptr<test_support::ToneFeeder> s_tone;
    static inline std::unique_ptr<kerbwise::testing::ServiceDouble> s_maker;
    static inline std::unique_ptr<kerbwise::testing::ServiceDouble> s_updates;
    static inline std::unique_ptr<test_support::ScopedEnv> s_prefix;
    static inline std::unique_ptr<test_support::ChildProcess> s_emulator;
    static inline bool s_signed_in = false;
};

TEST_F(WholeEngineer, ATypedQuestionIsAnsweredFromTheEmulatorsFuelAndTelemetry) {
    std::size_t before = chat_requests().size();
    s_maker->reply("POST", "/api/ai/chat",
                   {200, chat_reply({{"role", "assistant"},
                                     {"content", nullptr},
                                     {"tool_calls",
                                      {tool_call("call_fuel", "get_fuel_info"),
                                       tool_call("call_telemetry", "get_live_telemetry")}}},
                                    "tool_calls")});
    s_maker->hold();
    send_typed("How is my fuel, and how hard am I pushing?");
    ASSERT_TRUE(eventually([&] { return chat_requests().size() == before + 1; })) << app().log();
    EXPECT_EQ(last_user_message(chat_requests().back()), "How is my fuel, and how hard am I pushing?");
    s_maker->reply("POST", "/api/ai/chat",
                   {200, text_reply("You have 37.5 L on board and you are flat out in fifth.\n\n"
                                    "```rich:alert\n"
                                    R"({"variant":"info","title":"Fuel","message":"37.5 L on board"})"
                                    "\n```")});
    s_maker->release();
    ASSERT_TRUE(eventually([&] { return chat_requests().size() == before + 2; })) << app().log();

    // Both tools' results go back to the model, read from the emulator.
    const auto second = chat_requests().back();
    std::map<std::string, nlohmann::json> results;
    for (const auto& message : second["messages"])
        if (message["role"] == "tool")
            results[message["tool_call_id"].get<std::string>()] =
                nlohmann::json::parse(message["content"].get<std::string>());
    ASSERT_EQ(results.size(), 2u) << roles_of_chats();
    EXPECT_EQ(results["call_fuel"]["currentFuel"], fuel_litres) << results["call_fuel"].dump();
    const auto& telemetry = results["call_telemetry"];
    EXPECT_EQ(telemetry["fuel"]["current"], fuel_litres) << telemetry.dump();
    EXPECT_EQ(telemetry["rpm"], engine_rpm) << telemetry.dump();
    EXPECT_EQ(telemetry["gear"], gear) << telemetry.dump();
    EXPECT_NEAR(telemetry["speed"]["kph"].get<double>(), speed_ms * 3.6, 0.01) << telemetry.dump();

    // The reply with its rich block, in the chat.
    ASSERT_TRUE(eventually([] {
        return page_value("document.querySelector('[data-block=alert]')?.innerText ?? ''")
                   .get<std::string>()
                   .find("37.5 L on board") != std::string::npos;
    })) << shown_text("main");
    EXPECT_NE(shown_text("main").find("You have 37.5 L on board and you are flat out in fifth."),
              std::string::npos);
    screenshot("main", "fuel-answer");
}

TEST_F(WholeEngineer, WithTheSimulatorInFrontTheNextReplyIsAnUrgentPopupCard) {
    unsigned long popup = app().x11_window("popup");
    auto other = simulator_in_front();
    s_maker->reply("POST", "/api/ai/chat",
                   {200, text_reply("Yellow flag in sector 2: hold position, no overtaking until green.")});
    send_typed("Anything I should know?");
    ASSERT_TRUE(eventually([&] { return real().display().map_state(popup) == "IsViewable"; })) << app().log();
    auto card = app().in("popup").run(R"(
        const wait = () => { const card = document.querySelector('[data-popup-card]');
                             card ? setTimeout(() => done(card.innerText), 300) : setTimeout(wait, 20); };
        wait();)");
    ASSERT_TRUE(card) << card.error();
    const std::string text = card->get<std::string>();
    EXPECT_NE(text.find("URGENT"), std::string::npos) << text;
    EXPECT_NE(text.find("Yellow flag in sector 2"), std::string::npos) << text;
    EXPECT_EQ(real().display().active_window(), other->window());
    screenshot("popup", "urgent-card");
}

// A hold the push-to-talk chain records: the shortcut reports a press after
// 100 ms, the chat screen records once it is held 300 ms, and a recording
// under 300 ms counts as a brush of the key; so the shortest hold that is
// sent is about 700 ms, and a driver's question is longer than that.
TEST_F(WholeEngineer, PushToTalkWhileDrivingIsTranscribedAnsweredAndSpoken) {
    auto other = simulator_in_front();
    s_maker->reply("POST", "/api/ai/transcribe",
                   {200, R"({"text":" How many laps of fuel? ","language":"en","duration":1.2})"});
    s_maker->reply("POST", "/api/ai/chat", {200, text_reply("Fuel for fifteen more laps.")});
    std::size_t uploads = requests_to("/api/ai/transcribe").size();
    std::size_t spoken = requests_to("/api/ai/speech").size();
    std::size_t chats = chat_requests().size();

    ASSERT_TRUE(real().hold_to_talk("ctrl+shift+r")) << app().log();
    ASSERT_TRUE(eventually([&] { return requests_to("/api/ai/speech").size() == spoken + 1; }))
        << app().log();
    EXPECT_EQ(requests_to("/api/ai/transcribe").size(), uploads + 1);
    const auto upload = requests_to("/api/ai/transcribe").back();
    ASSERT_TRUE(upload.parts.contains("file"));
    EXPECT_TRUE(upload.parts.find("file")->second.content.starts_with("RIFF"));
    ASSERT_EQ(chat_requests().size(), chats + 1);
    EXPECT_EQ(last_user_message(chat_requests().back()), "How many laps of fuel?");
    EXPECT_EQ(nlohmann::json::parse(requests_to("/api/ai/speech").back().body)["input"],
              "Fuel for fifteen more laps.");
    EXPECT_EQ(real().display().active_window(), other->window());
    ASSERT_TRUE(eventually(
        [] { return shown_text("main").find("Fuel for fifteen more laps.") != std::string::npos; }));
    screenshot("main", "spoken-question");
}

// Replies are often written in markdown with rich blocks; the voice reads
// only the words.
TEST_F(WholeEngineer, ASpokenQuestionsReplyIsReadWithoutItsMarkup) {
    auto other = simulator_in_front();
    s_maker->reply("POST", "/api/ai/transcribe",
                   {200, R"({"text":" How are my stints? ","language":"en","duration":1.2})"});
    s_maker->reply("POST", "/api/ai/chat",
                   {200, text_reply("## Stints\n\n| Stint | Laps |\n|---|---|\n| 1 | **12** |\n\n"
                                    "```rich:laptime\n{\"time\": 118.2, \"lapNumber\": 4}\n```\n\n"
                                    "Keep *that* pace.")});
    std::size_t spoken = requests_to("/api/ai/speech").size();
    ASSERT_TRUE(real().hold_to_talk("ctrl+shift+r")) << app().log();
    ASSERT_TRUE(eventually([&] { return requests_to("/api/ai/speech").size() == spoken + 1; }))
        << app().log();
    const std::string input =
        nlohmann::json::parse(requests_to("/api/ai/speech").back().body)["input"].get<std::string>();
    for (const char* markup : {"|", "**", "#", "rich:"})
        EXPECT_EQ(input.find(markup), std::string::npos) << markup << " in " << input;
    EXPECT_EQ(input, "Stints\n\nStint, Laps\n1, 12\n\nKeep that pace.");
    // The chat keeps the reply whole: its table and its lap time.
    ASSERT_TRUE(eventually([] {
        return page_value("document.querySelector('[data-block=lapTime]') !== null") == true;
    })) << shown_text("main");
    EXPECT_NE(shown_text("main").find("Keep that pace."), std::string::npos);
    screenshot("main", "spoken-markdown-reply");
}

// A new conversation's first reply, answered at once, is drawn below its question.
TEST_F(WholeEngineer, ANewConversationsFirstReplyIsDrawnBelowItsQuestion) {
    s_maker->reply("POST", "/api/ai/chat", {200, text_reply("Tyres are fine, push on.")});
    ASSERT_TRUE(app().in("main").run(
        "document.querySelector('[aria-label=\"New Chat\"], [title=\"New Chat\"]')?.click(); done(true);"));
    ASSERT_TRUE(eventually([] {
        return page_value("document.querySelectorAll('[data-chat-area=general] [data-message]').length") == 0;
    }));
    send_typed("How are my tyres?");
    ASSERT_TRUE(eventually([] {
        return page_value("document.querySelectorAll('[data-chat-area=general] [data-message]').length") == 2;
    })) << shown_text("main");
    auto order = page_value("Array.from(document.querySelectorAll('[data-chat-area=general] "
                            "[data-message]'), (m) => m.dataset.bubble)");
    EXPECT_EQ(order, nlohmann::json::parse(R"(["user","card"])")) << order.dump();
    EXPECT_NE(shown_text("main").find("Tyres are fine, push on."), std::string::npos);
    screenshot("main", "new-conversation-order");
}

// The collector hands each lap the emulator completes to the coaching
// engine; at the driver's chosen level the engine asks the engineer for a
// callout, whose reply is kept on the live channel.
TEST_F(WholeEngineer, ACompletedLapBringsACoachingCalloutOnTheLiveChannel) {
    s_maker->reply("POST", "/api/ai/chat", {200, text_reply("Clean lap, carry that exit out of La Source.")});
    std::size_t before = chat_requests().size();
    auto chosen = app().in("main").run(R"(
        if (!document.querySelector('[data-data-panel]')) document.querySelector('[aria-label="Open panel"]').click();
        const find = () => {
          document.querySelector('[data-tab=coaching]')?.click();
          const level = document.querySelector('[data-level=medium]');
          level ? (level.click(), done(true)) : setTimeout(find, 20);
        };
        find();)");
    ASSERT_TRUE(chosen) << chosen.error();
    // Laps end every 12 s of the drive.
    auto coaching = [&] {
        for (std::size_t i = before; i < chat_requests().size(); ++i)
            if (last_user_message(chat_requests()[i]).starts_with("[COACHING EVENT:type=lap_completed] "))
                return chat_requests()[i];
        return nlohmann::json();
    };
    ASSERT_TRUE(eventually([&] { return !coaching().is_null(); }, 40s)) << roles_of_chats() << app().log();
    EXPECT_NE(last_user_message(coaching()).find("Give brief lap coaching."), std::string::npos)
        << last_user_message(coaching());

    // Kept where the driver's conversations are kept, on the live channel.
    auto stored = [] {
        auto text = page_value("localStorage.getItem('norvella-conversations')");
        if (!text.is_string())
            return nlohmann::json();
        const auto messages =
            nlohmann::json::parse(text.get<std::string>())
                .value("/state/currentConversation/messages"_json_pointer, nlohmann::json::array());
        for (const auto& message : messages)
            if (message.value("role", "") == "assistant" &&
                message.value("coachingEventType", "") == "lap_completed")
                return message;
        return nlohmann::json();
    };
    // The placeholder is stored first, its reply within a second.
    ASSERT_TRUE(eventually([&] {
        auto message = stored();
        return !message.is_null() && message.value("content", "") != "";
    })) << page_value("localStorage.getItem('norvella-conversations')").dump().substr(0, 2000);
    EXPECT_EQ(stored()["channel"], "live_coaching");
    EXPECT_EQ(stored()["content"], "Clean lap, carry that exit out of La Source.");
    EXPECT_EQ(stored()["coachingPriority"], "routine");
    ASSERT_TRUE(app().in("main").run(R"(
        Array.from(document.querySelectorAll('[data-chat-panel] button')).find((b) => b.textContent.includes('Live Coaching')).click();
        done(true);)"));
    ASSERT_TRUE(eventually([] {
        return shown_text("main").find("Clean lap, carry that exit out of La Source.") != std::string::npos;
    }));
    screenshot("main", "coaching-callout");
}

// Signed out and in again without a reload, so that the page itself notes
// when the main shell appeared and when the offer did.
TEST_F(WholeEngineer, TheUpdateOfferComesThreeSecondsAfterTheMainShellAndCannotInstallHere) {
    s_updates->reply("GET", "/api/update/latest",
                     {200, nlohmann::json{{"version", "9.0.0"},
                                          {"notes", "Faster laps"},
                                          {"pub_date", "2026-12-01T00:00:00Z"},
                                          {"url", s_updates->base_url() + "/kerbwise-9.0.0.tar.gz"},
                                          {"signature", "untrusted comment: signature\nRUQ"}}
                               .dump()});
    auto expires = std::chrono::duration_cast<std::chrono::milliseconds>(
                       (std::chrono::system_clock::now() + std::chrono::hours(24)).time_since_epoch())
                       .count();
    s_maker->reply("GET", "/api/auth/get-session",
                   {200, nlohmann::json{{"user", {{"email", "d@example.com"}}},
                                        {"session", {{"token", "session-token"}, {"expiresAt", expires}}}}
                             .dump()});
    s_maker->reply("GET", "/api/kw/profile",
                   {200, R"({"user":{"name":"Dana Driver","email":"d@example.com"}})"});
    WebDriver& main = app().in("main");
    // Signing out from the Profile tab, once the account has been read.
    auto signed_out = main.run(R"(
        if (!document.querySelector('[data-data-panel]')) document.querySelector('[aria-label="Open panel"]').click();
        const find = () => {
          document.querySelector('[data-tab=profile]')?.click();
          const button = Array.from(document.querySelectorAll('button')).find((b) => b.textContent.trim() === 'Sign Out');
          button ? (button.click(), done(true)) : setTimeout(find, 20);
        };
        find();)");
    ASSERT_TRUE(signed_out) << signed_out.error();
    ASSERT_TRUE(eventually(
        [] { return page_value("document.querySelector('[data-shell=main]').dataset.view") == "sign-in"; }));

    auto watching = main.run(R"(
        window.__seenAt = {};
        const note = () => {
          const now = performance.now();
          if (document.querySelector('[data-shell=main]')?.dataset.view === 'main') window.__seenAt.shell ??= now;
          if (document.querySelector('[data-update-dialog]')) window.__seenAt.offer ??= now;
        };
        new MutationObserver(note).observe(document.body, {subtree: true, childList: true, attributes: true});
        document.querySelector('[aria-expanded]').click();
        setTimeout(() => {
          const field = document.querySelector('input[placeholder="Paste your session token..."]');
          const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), 'value').set;
          setter.call(field, 'session-token');
          field.dispatchEvent(new Event('input', {bubbles: true}));
          setTimeout(() => { field.form.requestSubmit(); done(true); }, 50);
        }, 50);)");
    ASSERT_TRUE(watching) << watching.error();
    ASSERT_TRUE(eventually([] { return page_value("window.__seenAt.offer ?? null").is_number(); }))
        << app().log();
    auto seen = page_value("window.__seenAt");
    ASSERT_TRUE(seen["shell"].is_number()) << seen.dump();
    const double delay = seen["offer"].get<double>() - seen["shell"].get<double>();
    std::cout << "The update offer came " << delay << " ms after the main shell\n";
    // The observer notes the shell when the task that rendered it ends, and
    // that task also ran the effect that started the offer's timer: on a busy
    // machine the rest of such a task can take a good part of a second. Two
    // seconds still tell a wait of three from an offer at once.
    EXPECT_GE(delay, 2000.0) << seen.dump();
    EXPECT_NE(shown_text("main").find("Update Available"), std::string::npos);
    EXPECT_NE(shown_text("main").find("Version 9.0.0 is ready to install."), std::string::npos);
    screenshot("main", "update-offered");

    auto update_now = real().screen_point_of("main", "[data-update-dialog] button");
    ASSERT_TRUE(update_now);
    ASSERT_TRUE(real().input().click(*update_now));
    ASSERT_TRUE(eventually([] {
        return page_value("document.querySelector('[data-update-error]')?.textContent ?? ''") ==
               "Installing updates is not supported on Linux: no package format is defined for this "
               "application";
    })) << shown_text("main");
    screenshot("main", "update-refused");
    // Nothing was fetched that could not be installed.
    for (const auto& request : s_updates->requests())
        EXPECT_EQ(request.path, "/api/update/latest");

    auto later = real().screen_point_of("main", "[data-update-dialog] button:last-of-type");
    ASSERT_TRUE(later);
    ASSERT_TRUE(real().input().click(*later));
    ASSERT_TRUE(eventually(
        [] { return page_value("document.querySelector('[data-update-dialog]') === null") == true; }));
    screenshot("main", "update-later");
}

} // namespace
