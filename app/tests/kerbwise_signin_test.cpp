// The sign-in and the set-up tabs in the real program under Xvfb, driven
// through WebKitWebDriver, against a loopback stand-in for the maker's server
// that the program reaches through its run-time base address: signing in by
// a second start with a sign-in link, the sign-in restored after a restart
// from the desktop's keyring or from the 0600 file, the character sync's
// entity tag, and the Settings tab with the real speech-model commands and a
// microphone fed by a PulseAudio server of the test's own.

#include "support/app_under_test.hpp"
#include "support/loopback_server.hpp"
#include "support/page_state.hpp"
#include "support/private_keyring.hpp"
#include "support/service_double.hpp"
#include "test_support/eventually.hpp"
#include "test_support/pulse_server.hpp"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <stop_token>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using kerbwise::testing::AppOptions;
using kerbwise::testing::AppUnderTest;
using kerbwise::testing::ServiceDouble;
using kerbwise::testing::WebDriver;
using test_support::ChildProcess;
using test_support::Environment;
using test_support::eventually;

constexpr std::string_view session_token = "tok-double-7";
constexpr std::string_view one_time_token = "one-time-xyz";
const std::string sign_in_link = "norvella://auth/callback?cdToken=" + std::string(one_time_token);

// The root views the main page shows from now until it settles on one other
// than "loading", in order.
std::vector<std::string> views_until_settled(WebDriver& main) {
    auto views = main.run(R"(
        const seen = [];
        const look = () => {
          const view = document.querySelector('[data-shell=main]')?.dataset.view;
          if (view && seen[seen.length - 1] !== view) seen.push(view);
          view && view !== 'loading' ? done(seen) : setTimeout(look, 5);
        };
        look();)");
    return views && views->is_array() ? views->get<std::vector<std::string>>() : std::vector<std::string>{};
}

std::string wait_for_view(WebDriver& main, const std::string& wanted) {
    auto view = main.run(R"(
        const deadline = Date.now() + 15000;
        const look = () => {
          const view = document.querySelector('[data-shell=main]')?.dataset.view;
          view === arguments[0] || Date.now() > deadline ? done(view) : setTimeout(look, 20);
        };
        look();)",
                         {wanted});
    return view && view->is_string() ? view->get<std::string>() : std::string();
}

// Every value of the page's local storage, joined.
std::string local_storage_text(WebDriver& main) {
    auto text =
        main.run("done(Object.keys(localStorage).map((k) => k + '=' + localStorage.getItem(k)).join('\\n'))");
    return text && text->is_string() ? text->get<std::string>() : std::string();
}

std::string local_storage_item(WebDriver& main, const std::string& key) {
    auto value = main.run("done(localStorage.getItem(arguments[0]))", {key});
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

// Clicks the first element matching the selector whose text is `text`.
bool click(WebDriver& main, const std::string& selector, const std::string& text) {
    auto clicked = main.run(R"(
        const deadline = Date.now() + 10000;
        const find = () => {
          const found = Array.from(document.querySelectorAll(arguments[0])).find((e) => e.textContent.trim() === arguments[1]);
          if (found) { found.click(); done(true); } else if (Date.now() > deadline) done(false); else setTimeout(find, 20);
        };
        find();)",
                            {selector, text});
    return clicked.value_or(false) == true;
}

std::vector<kerbwise::testing::SeenRequest> requests_to(const ServiceDouble& maker, const std::string& method,
                                                        const std::string& path) {
    std::vector<kerbwise::testing::SeenRequest> found;
    for (auto& request : maker.requests())
        if (request.method == method && request.path == path)
            found.push_back(std::move(request));
    return found;
}

unsigned mode_of(const fs::path& path) {
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

// Opens the data panel on that tab, as the driver does from the top bar, and
// waits until the tab's panel has faded in.
bool open_tab(WebDriver& main, const std::string& tab) {
    auto opened = main.run(R"(
        if (!document.querySelector('[data-data-panel]')) document.querySelector('[aria-label="Open panel"]').click();
        const deadline = Date.now() + 10000;
        const shown = (element) => {
          for (let e = element; e; e = e.parentElement) if (getComputedStyle(e).opacity !== '1') return false;
          return true;
        };
        const find = () => {
          const button = document.querySelector('[data-tab=' + arguments[0] + ']');
          if (button && button.getAttribute('aria-pressed') !== 'true') button.click();
          const panel = document.querySelector('[data-data-panel=' + arguments[0] + '] [data-panel]');
          if (panel && shown(panel)) done(true); else if (Date.now() > deadline) done(false); else setTimeout(find, 20);
        };
        find();)",
                           {tab});
    return opened.value_or(false) == true;
}

// The view a moment after now: a snapshot taken at once can lag the page by a frame or more.
void screenshot(AppUnderTest& real, const std::string& name) {
    real.app().in("main").run("setTimeout(() => done(true), 150)");
    auto saved = real.app().save_screenshot("main", name);
    std::cout << "screenshot: " << (saved ? saved->string() : "none: " + saved.error()) << "\n";
}

fs::path secret_file(AppUnderTest& real) {
    return real.home().data() / "kerbwise" / "secrets.json";
}

std::string signed_in_reply() {
    auto week_later = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch() + std::chrono::hours(24 * 7))
                          .count();
    return nlohmann::json{{"user", {{"email", "driver@example.com"}, {"name", "Dana Driver"}}},
                          {"sessionToken", session_token},
                          {"expiresAt", week_later}}
        .dump();
}

constexpr std::string_view characters_reply =
    R"({"version":3,"selectedId":"harbor","characters":[{"id":"harbor","isCustom":false,"name":"Harbor","description":"Calm on the pit wall."}]})";

enum class SecretPlace { Keyring, File };

class SignInAcrossStarts : public ::testing::TestWithParam<SecretPlace> {};

TEST_P(SignInAcrossStarts, ALinkSignsInOnceAndARestartRestoresTheSignInWithoutTheTokenInLocalStorage) {
    const bool keyring_kept = GetParam() == SecretPlace::Keyring;
    std::unique_ptr<kerbwise::testing::PrivateKeyring> keyring;
    AppOptions options;
    if (keyring_kept) {
        keyring = std::make_unique<kerbwise::testing::PrivateKeyring>();
        ASSERT_TRUE(keyring->ready()) << keyring->log();
        options.environment["DBUS_SESSION_BUS_ADDRESS"] = keyring->bus_address();
    }
    ServiceDouble maker;
    maker.reply("POST", "/api/auth/cross-domain/exchange", {200, signed_in_reply()});
    maker.reply("GET", "/api/kw/characters", {200, std::string(characters_reply)});
    maker.reply("POST", "/api/kw/characters", {200, "{}"});
    maker.reply(
        "GET", "/api/kw/profile",
        {200,
         R"({"user":{"name":"Dana Driver","email":"driver@example.com","createdAt":"2024-03-05T10:00:00Z"}})"});
    options.maker_server = maker.base_url();

    // A first start without a sign-in settles on the sign-in screen.
    AppUnderTest real(options);
    ASSERT_TRUE(real.ready()) << real.app().log();
    WebDriver& main = real.app().in("main");
    ASSERT_EQ(wait_for_view(main, "sign-in"), "sign-in");
    // Once its parts have faded in.
    main.run(R"(
        const look = () => {
          const parts = Array.from(document.querySelectorAll('[data-screen=sign-in] [style*=opacity]'));
          parts.every((part) => getComputedStyle(part).opacity === '1') ? done(true) : setTimeout(look, 20);
        };
        look();)");
    screenshot(real, "sign-in");

    // The browser sign-in comes back: a second start with the link.
    Environment env = real.home().environment(real.display().name());
    env["KERBWISE_API_BASE"] = maker.base_url();
    for (const auto& [name, value] : options.environment)
        env[name] = value;
    auto second =
        ChildProcess::start({KERBWISE_PROGRAM, sign_in_link},
                            {.environment = env, .log_file = real.home().root() / "second-start.log"});
    ASSERT_TRUE(second) << second.error();
    ASSERT_EQ(second->wait_for_exit(std::chrono::seconds(20)), 0) << second->output();
    ASSERT_EQ(wait_for_view(main, "main"), "main") << real.app().log();
    EXPECT_EQ(main.invoke("get_auth_token")["value"], session_token);
    // The link came by both events and the pending slot: one exchange all the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    auto exchanges = requests_to(maker, "POST", "/api/auth/cross-domain/exchange");
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(exchanges[0].body), (nlohmann::json{{"token", one_time_token}}));

    // The chat screen reads the characters with the bearer token and keeps the version's tag.
    ASSERT_TRUE(
        eventually([&] { return local_storage_item(main, "norvella:characters:etag") == "W/\"3\""; }));
    auto reads = requests_to(maker, "GET", "/api/kw/characters");
    ASSERT_FALSE(reads.empty());
    for (const auto& read : reads) {
        EXPECT_EQ(read.header("Authorization"), "Bearer " + std::string(session_token));
        EXPECT_FALSE(read.has_header("If-None-Match"));
    }
    // The server's selection became the driver's (and was saved back, as any selection is).
    EXPECT_TRUE(eventually([&] { return !requests_to(maker, "POST", "/api/kw/characters").empty(); }));
    EXPECT_EQ(nlohmann::json::parse(requests_to(maker, "POST", "/api/kw/characters")[0].body),
              (nlohmann::json{{"characterId", "harbor"}}));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const std::string characters = local_storage_item(main, "norvella-characters");
    ASSERT_NE(characters.find("\"activeCharacterId\":\"harbor\""), std::string::npos) << characters;
    ASSERT_NE(characters.find("Calm on the pit wall."), std::string::npos);

    EXPECT_EQ(local_storage_text(main).find(session_token), std::string::npos) << local_storage_text(main);
    if (keyring_kept) {
        EXPECT_FALSE(fs::exists(secret_file(real)));
    } else {
        EXPECT_EQ(mode_of(secret_file(real)), 0600u);
        std::ifstream in(secret_file(real));
        EXPECT_NE(std::string(std::istreambuf_iterator<char>(in), {}).find(session_token), std::string::npos);
    }
    EXPECT_EQ(real.app().log().find(session_token), std::string::npos);
    EXPECT_EQ(real.app().log().find(one_time_token), std::string::npos);
    ASSERT_TRUE(open_tab(main, "character"));
    screenshot(real, "signed-in-by-link");

    // A restart: the sign-in comes back from where the token was kept, and
    // the characters read again carry the tag; the server's 304 leaves them.
    maker.reply("GET", "/api/kw/characters", {304, ""});
    std::size_t reads_before = requests_to(maker, "GET", "/api/kw/characters").size();
    EXPECT_EQ(real.quit(), 0);
    ASSERT_TRUE(real.start()) << real.app().log();
    WebDriver& restarted = real.app().in("main");
    auto views = views_until_settled(restarted);
    ASSERT_FALSE(views.empty());
    EXPECT_EQ(views.back(), "main") << real.app().log();
    EXPECT_EQ(std::count(views.begin(), views.end(), "sign-in"), 0);
    EXPECT_EQ(restarted.invoke("get_auth_token")["value"], session_token);
    ASSERT_TRUE(
        eventually([&] { return requests_to(maker, "GET", "/api/kw/characters").size() > reads_before; }));
    auto tagged = requests_to(maker, "GET", "/api/kw/characters");
    bool sent_tag = false;
    for (std::size_t i = reads_before; i < tagged.size(); ++i) {
        EXPECT_EQ(tagged[i].header("Authorization"), "Bearer " + std::string(session_token));
        sent_tag = sent_tag || tagged[i].header("If-None-Match") == "W/\"3\"";
    }
    EXPECT_TRUE(sent_tag);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(local_storage_item(restarted, "norvella-characters"), characters);
    EXPECT_EQ(requests_to(maker, "POST", "/api/auth/cross-domain/exchange").size(), 1u);
    EXPECT_EQ(local_storage_text(restarted).find(session_token), std::string::npos);

    // The profile comes from the maker's server with the restored token.
    ASSERT_TRUE(open_tab(restarted, "profile"));
    ASSERT_TRUE(eventually([&] {
        return restarted.run("done(document.body.innerText)")
                   .value_or("")
                   .get<std::string>()
                   .find("Dana Driver") != std::string::npos;
    }));
    EXPECT_EQ(requests_to(maker, "GET", "/api/kw/profile").back().header("Authorization"),
              "Bearer " + std::string(session_token));
    screenshot(real, "restored-profile");
    EXPECT_EQ(real.app().take_policy_refusals(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(TokenKeptIn, SignInAcrossStarts,
                         ::testing::Values(SecretPlace::Keyring, SecretPlace::File), [](const auto& info) {
                             return info.param == SecretPlace::Keyring ? "Keyring" : "File";
                         });

// A microphone of the PulseAudio server that plays a square-wave tone while
// the object lives (its harmonics light more than one band of the meter).
// The pipe source takes what it is given at once, so the tone is written at
// the pace it plays: a block of 10 ms every 10 ms.
class ToneSource {
  public:
    explicit ToneSource(const test_support::PulseServer& server) : m_server(server) {
        m_module = server.load_pipe_source("tone", "Tone Microphone", rate, 1);
        if (!m_module)
            return;
        server.pactl("set-default-source tone");
        m_writer = std::jthread([this](std::stop_token stop) { play(stop); });
    }
    bool ready() const { return m_module.has_value(); }
    // Silence instead of the tone, or the tone again.
    void mute(bool muted) { m_muted = muted; }

  private:
    static constexpr unsigned rate = 48000;

    void play(std::stop_token stop) {
        int fd = ::open(m_server.fifo("tone").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return;
        std::vector<float> block(rate / 100);
        std::size_t frame = 0;
        auto next = std::chrono::steady_clock::now();
        while (!stop.stop_requested()) {
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
            for (auto& sample : block)
                sample = m_muted ? 0.0f : (frame++ * 440 * 2 / rate) % 2 ? 0.5f : -0.5f;
            const char* bytes = reinterpret_cast<const char*>(block.data());
            std::size_t left = block.size() * sizeof(float);
            while (left > 0 && !stop.stop_requested()) {
                ssize_t written = ::write(fd, bytes, left);
                if (written > 0) {
                    bytes += written;
                    left -= static_cast<std::size_t>(written);
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            }
        }
        ::close(fd);
    }

    const test_support::PulseServer& m_server;
    std::optional<int> m_module;
    std::atomic<bool> m_muted{false};
    std::jthread m_writer;
};

TEST(SettingsTab, ListsTheModelsShowsTheDownloadAndMetersTheMicrophone) {
    test_support::PulseServer pulse;
    ASSERT_TRUE(pulse.ready()) << pulse.log();
    ToneSource tone(pulse);
    ASSERT_TRUE(tone.ready());
    // The model repository hands the tiny model out slowly, in pieces.
    desktop::testing::LoopbackServer repository;
    const std::string model(3 * 1024 * 1024, 'm');
    repository.server().Get(
        "/resolve/main/ggml-tiny.bin", [&](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(model.size(), "application/octet-stream",
                                          [&](size_t offset, size_t length, httplib::DataSink& sink) {
                                              std::this_thread::sleep_for(std::chrono::milliseconds(40));
                                              sink.write(model.data() + offset,
                                                         std::min<size_t>(length, 64 * 1024));
                                              return true;
                                          });
        });
    repository.start();

    ServiceDouble maker;
    maker.reply("GET", "/api/kw/characters", {200, R"({"characters":[]})"});
    // A sign-in stored by an earlier version (its token still in local
    // storage); the program reaches the sound server the test process has.
    AppUnderTest real(
        {.maker_server = maker.base_url(),
         .local_storage = {{kerbwise::testing::stored_sign_in_key,
                            kerbwise::testing::stored_sign_in("tok-settings", {{"email", "d@example.com"}})}},
         .environment = {
             {"KERBWISE_MODEL_REPOSITORY", "http://127.0.0.1:" + std::to_string(repository.port())},
             // The test's own sound server, not WebKit's stand-in microphone.
             {"KERBWISE_CAPTURE_DEVICES", "system"}}});
    ASSERT_TRUE(real.ready()) << real.app().log();
    WebDriver& main = real.app().in("main");
    ASSERT_EQ(wait_for_view(main, "main"), "main") << real.app().log();
    EXPECT_EQ(local_storage_text(main).find("tok-settings"), std::string::npos);
    EXPECT_EQ(main.invoke("secret_store_get", {{"key", "session-token"}})["value"], "tok-settings");

    ASSERT_TRUE(open_tab(main, "settings"));
    ASSERT_TRUE(click(main, "button", "Local (Whisper)"));
    auto rows = main.run(R"(
        const look = () => {
          const rows = Array.from(document.querySelectorAll('[data-model]')).map((row) => row.textContent);
          rows.length === 5 ? done(rows) : setTimeout(look, 20);
        };
        look();)");
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_EQ(*rows,
              nlohmann::json::parse(R"(["tiny 75 MBDownload","base 142 MBDownload","small 466 MBDownload",
                                               "medium 1.5 GBDownload","large 3.1 GBDownload"])"));
    screenshot(real, "settings-models");

    // The download's percentages as the row shows them, until it is done.
    ASSERT_TRUE(main.run(R"(
        const seen = window.__percents = [];
        document.querySelector('[data-model=tiny] button').click();
        const look = () => {
          const progress = document.querySelector('[data-model=tiny] [data-progress]');
          if (progress && seen[seen.length - 1] !== progress.textContent) seen.push(progress.textContent);
          if (!document.querySelector('[data-model=tiny] [aria-label="In use"]')) setTimeout(look, 10);
        };
        look();
        done(true);)"));
    auto midway = main.run(R"(
        const look = () => {
          const progress = document.querySelector('[data-model=tiny] [data-progress]');
          const percent = progress ? parseInt(progress.textContent, 10) : 0;
          percent > 0 && percent < 100 ? done(percent) : setTimeout(look, 10);
        };
        look();)");
    ASSERT_TRUE(midway) << midway.error();
    screenshot(real, "settings-downloading");
    auto shown = main.run(R"(
        const look = () => document.querySelector('[data-model=tiny] [aria-label="In use"]') ? done(window.__percents)
                                                                                              : setTimeout(look, 10);
        look();)");
    ASSERT_TRUE(shown) << shown.error();
    std::vector<int> percents;
    for (const auto& text : *shown)
        percents.push_back(std::stoi(text.get<std::string>()));
    EXPECT_TRUE(std::any_of(percents.begin(), percents.end(), [](int p) { return p > 0 && p < 100; }))
        << shown->dump();
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << shown->dump();
    EXPECT_TRUE(fs::exists(real.home().data() / "kerbwise" / "models" / "ggml-tiny.bin"));
    EXPECT_NE(local_storage_item(main, "norvella-settings").find("\"whisperModel\":\"tiny\""),
              std::string::npos);
    EXPECT_NE(main.run("done(document.body.innerText)")
                  .value_or("")
                  .get<std::string>()
                  .find("Local transcription is not available in this build"),
              std::string::npos);

    // The microphone test's bars follow the tone: up with it, down in silence.
    // On a busy two-core machine the capture runs seconds behind the source,
    // so the bars may take that long to follow.
    ASSERT_TRUE(click(main, "button", "Test Microphone"));
    auto lit_bars = [&](const std::string& until) {
        auto lit = main.run(R"(
            const deadline = Date.now() + 30000;
            const look = () => {
              const lit = document.querySelectorAll('[data-box=mic-test] [data-lit=true]').length;
              (arguments[0] === 'up' ? lit >= 2 : lit === 0) || Date.now() > deadline ? done(lit) : setTimeout(look, 20);
            };
            look();)",
                            {until});
        return lit ? lit->get<int>() : -1;
    };
    EXPECT_GE(lit_bars("up"), 2) << real.app().log();
    screenshot(real, "settings-microphone-test");
    tone.mute(true);
    EXPECT_EQ(lit_bars("down"), 0);
    tone.mute(false);
    EXPECT_GE(lit_bars("up"), 2);
    auto notice = main.run("done(document.querySelector('[data-box=mic-test]').textContent)");
    std::cout << "microphone test box: " << notice.value_or("").dump() << "\n";
    ASSERT_TRUE(click(main, "button", "Stop Test"));
    EXPECT_EQ(real.app().take_policy_refusals(), std::vector<std::string>{});
}

} // namespace
