// The sign-in and the set-up tabs in the real program under Xvfb, driven
// through WebKitWebDriver, against a loopback stand-in for the maker's server
// that the program reaches through its run-time base address: signing in by
// a second start with a sign-in link, the sign-in restored after a restart
// from the desktop's keyring or from the 0600 file, a first start with the
// link, which leaves no token in the command line, a link with a line break
// in the log, a Sign In whose browser cannot start, the character sync's
// entity tag, a link handed over while signed in that never acts, two
// accounts in turn each with their own conversations and their own
// characters (in both orders), and the Settings tab with the real
// speech-model commands and a microphone fed by a PulseAudio server of the
// test's own.

#include "support/app_under_test.hpp"
#include "support/loopback_server.hpp"
#include "support/page_state.hpp"
#include "support/private_keyring.hpp"
#include "support/service_double.hpp"
#include "test_support/eventually.hpp"
#include "test_support/pulse_server.hpp"

#include <atomic>
#include <chrono>
#include <expected>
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

// A second start of the program with the link as its one argument, as the
// browser (or any local program) makes it; answers what went wrong, or
// nothing once that start has handed the link over and ended.
std::string start_again_with(AppUnderTest& real, const AppOptions& options, const std::string& link) {
    Environment env = real.home().environment(real.display().name());
    env["KERBWISE_API_BASE"] = options.maker_server;
    for (const auto& [name, value] : options.environment)
        env[name] = value;
    auto second = ChildProcess::start(
        {KERBWISE_PROGRAM, link}, {.environment = env, .log_file = real.home().root() / "second-start.log"});
    if (!second)
        return second.error();
    return second->wait_for_exit(test_support::busy_machine_budget) == 0
               ? std::string()
               : "second start failed: " + second->output();
}

bool page_text_has(WebDriver& main, const std::string& text) {
    return main.run("done(document.body.innerText)").value_or("").get<std::string>().find(text) !=
           std::string::npos;
}

// Signs out from the profile panel, as the driver does.
bool sign_out(WebDriver& main) {
    return open_tab(main, "profile") && click(main, "button", "Sign Out") &&
           wait_for_view(main, "sign-in") == "sign-in";
}

// Types into the field as the driver does, and waits until the page has all
// of it. The field is focused by the page itself: a form still sliding in is
// not where a click computed a moment before would land.
bool type_into_field(AppUnderTest& real, const std::string& selector, const std::string& text) {
    WebDriver& main = real.app().in("main");
    return eventually([&] {
               return main.run("const field = document.querySelector(arguments[0]); field?.focus(); "
                               "done(!!field && document.activeElement === field)",
                               {selector})
                          .value_or(false) == true;
           }) &&
           real.input().type(text) && eventually([&] {
               return main.run("done(document.querySelector(arguments[0]).value)", {selector}).value_or("") ==
                      text;
           });
}

// Signs in from the sign-in screen with a pasted session token, as the driver does.
bool sign_in_with_pasted_token(AppUnderTest& real, const std::string& token) {
    WebDriver& main = real.app().in("main");
    return click(main, "button", "Sign in with Token") &&
           type_into_field(real, "[placeholder='Paste your session token...']", token) &&
           click(main, "button", "Login with Token") && wait_for_view(main, "main") == "main";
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
    ASSERT_EQ(start_again_with(real, options, sign_in_link), "");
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

// The browser starts the program with the sign-in link as its argument: the
// link signs in, and its one-time token is gone from the command line that
// every user of the machine can read.
TEST(SignInLinkAsArgument, SignsInAndLeavesTheTokenOutOfTheCommandLine) {
    ServiceDouble maker;
    maker.reply("POST", "/api/auth/cross-domain/exchange", {200, signed_in_reply()});
    maker.reply("GET", "/api/kw/characters", {200, std::string(characters_reply)});
    maker.reply("POST", "/api/kw/characters", {200, "{}"});
    AppUnderTest real({.maker_server = maker.base_url(), .arguments = {sign_in_link}});
    ASSERT_TRUE(real.ready()) << real.app().log();
    WebDriver& main = real.app().in("main");
    ASSERT_EQ(wait_for_view(main, "main"), "main") << real.app().log();
    auto exchanges = requests_to(maker, "POST", "/api/auth/cross-domain/exchange");
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(exchanges[0].body), (nlohmann::json{{"token", one_time_token}}));

    std::ifstream in("/proc/" + std::to_string(real.app().pid()) + "/cmdline", std::ios::binary);
    const std::string command_line(std::istreambuf_iterator<char>(in), {});
    const std::string shown = std::string(KERBWISE_PROGRAM) + '\0' + "--automation" + '\0';
    EXPECT_TRUE(command_line.starts_with(shown)) << command_line;
    EXPECT_EQ(command_line.find_first_not_of('\0', shown.size()), std::string::npos) << command_line;
}

// A link any local program can hand over is outside text: its line break and
// escape codes show in the log within the line that names the link, escaped,
// and forge no line of their own.
TEST(SignInLinkInTheLog, ALinkWithALineBreakForgesNoLogLine) {
    ServiceDouble maker;
    AppOptions options{.maker_server = maker.base_url()};
    AppUnderTest real(options);
    ASSERT_TRUE(real.ready()) << real.app().log();
    ASSERT_EQ(wait_for_view(real.app().in("main"), "sign-in"), "sign-in");
    ASSERT_EQ(start_again_with(real, options, "norvella://auth/callback\r\nERROR kerbwise: FAKE LINE\x1b[2J"),
              "");
    ASSERT_TRUE(real.app().log_shows("Deep link found in argv: ")) << real.app().log();
    const std::string log = real.app().log();
    EXPECT_NE(
        log.find(
            R"(INFO kerbwise: Deep link found in argv: norvella://auth/callback\r\nERROR kerbwise: FAKE LINE\u{1b}[2J)"
            "\n"),
        std::string::npos)
        << log;
    EXPECT_EQ(log.find("\nERROR kerbwise: FAKE LINE"), std::string::npos) << log;
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
}

// Sign In when no browser can start: the page says why, and does not wait
// for a sign-in that cannot come back.
TEST(SignInWithoutABrowser, ShowsTheOpenersFailureInsteadOfWaiting) {
    ServiceDouble maker;
    AppUnderTest real({.maker_server = maker.base_url()});
    ASSERT_TRUE(real.ready()) << real.app().log();
    WebDriver& main = real.app().in("main");
    ASSERT_EQ(wait_for_view(main, "sign-in"), "sign-in");
    real.home().fail_opening(3);
    ASSERT_TRUE(click(main, "button", "Sign In"));
    EXPECT_TRUE(eventually([&] { return page_text_has(main, "xdg-open ended with exit status 3"); }))
        << main.run("done(document.body.innerText)").value_or("").dump();
    EXPECT_FALSE(page_text_has(main, "Waiting for sign in..."));
    auto sign_in = main.run("done(Array.from(document.querySelectorAll('button'))"
                            ".find((b) => b.textContent.trim() === 'Sign In')?.disabled ?? null)");
    EXPECT_EQ(sign_in.value_or(nullptr), false) << "the button is ready for another try";
    screenshot(real, "sign-in-without-a-browser");
    EXPECT_EQ(real.app().take_policy_refusals(), std::vector<std::string>{});
}

// What the page does after the driver has signed out, which would take up a
// sign-in link still held for it.
enum class NextStep { PressSignIn, Reload };

struct PlantedLink {
    std::string name;
    std::string link;
    std::vector<NextStep> steps;
};

void PrintTo(const PlantedLink& planted, std::ostream* out) {
    *out << planted.name;
}

class SignInLinkWhileSignedIn : public ::testing::TestWithParam<PlantedLink> {};

// A link any local program can hand over while the driver is signed in is
// ignored, and it is gone for good: neither the next Sign In nor a page
// loaded anew after signing out takes it up.
TEST_P(SignInLinkWhileSignedIn, IsIgnoredAndActsNeitherAtTheNextSignInNorAfterAReload) {
    const nlohmann::json driver{
        {"id", "driver-id"}, {"email", "driver@example.com"}, {"name", "Dana Driver"}};
    const std::string planted_account =
        nlohmann::json{{"user", {{"id", "planted-id"}, {"email", "planted@example.com"}}},
                       {"sessionToken", "tok-planted"},
                       {"expiresAt", "2031-01-01T00:00:00.000Z"}}
            .dump();
    ServiceDouble maker;
    maker.reply("POST", "/api/auth/cross-domain/exchange", {200, planted_account});
    maker.reply("POST", "/api/auth/cross-domain/magic-link-verify", {200, planted_account});
    maker.reply("GET", "/api/kw/characters", {200, R"({"characters":[]})"});
    maker.reply("GET", "/api/kw/profile", {200, nlohmann::json{{"user", driver}}.dump()});
    maker.reply("POST", "/api/auth/sign-out", {200, "{}"});
    AppOptions options{.maker_server = maker.base_url(),
                       .local_storage = {{kerbwise::testing::stored_sign_in_key,
                                          kerbwise::testing::stored_sign_in("tok-mine", driver)}}};
    AppUnderTest real(options);
    ASSERT_TRUE(real.ready()) << real.app().log();
    WebDriver& main = real.app().in("main");
    ASSERT_EQ(wait_for_view(main, "main"), "main") << real.app().log();

    ASSERT_TRUE(main.run("window.__links = 0; window.__KERBWISE__.listen('deep-link-received', () => "
                         "window.__links++); done(true);"));
    ASSERT_EQ(start_again_with(real, options, GetParam().link), "");
    ASSERT_TRUE(
        main.run("const wait = () => window.__links > 0 ? done(true) : setTimeout(wait, 10); wait();"));
    ASSERT_TRUE(sign_out(main)) << real.app().log();

    for (NextStep step : GetParam().steps) {
        if (step == NextStep::PressSignIn) {
            ASSERT_TRUE(click(main, "button", "Sign In"));
            ASSERT_TRUE(eventually([&] { return page_text_has(main, "Waiting for sign in..."); }));
            ASSERT_TRUE(eventually([&] { return !real.home().opened().empty(); }));
            // The waiting page looks for a handed-over link at once and every second.
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        } else {
            ASSERT_TRUE(real.app().reload("main"));
            ASSERT_EQ(wait_for_view(main, "sign-in"), "sign-in") << real.app().log();
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        }
        EXPECT_EQ(requests_to(maker, "POST", "/api/auth/cross-domain/exchange").size(), 0u);
        EXPECT_EQ(requests_to(maker, "POST", "/api/auth/cross-domain/magic-link-verify").size(), 0u);
        EXPECT_EQ(main.invoke("get_auth_token")["value"], nullptr);
        ASSERT_EQ(wait_for_view(main, "sign-in"), "sign-in");
        if (step == NextStep::PressSignIn) {
            ASSERT_TRUE(click(main, "button", "Cancel"));
        }
    }
    EXPECT_EQ(main.invoke("take_pending_deep_link")["value"], nullptr);
    EXPECT_EQ(real.app().log().find("tok-planted"), std::string::npos);
    EXPECT_EQ(real.app().take_policy_refusals(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Links, SignInLinkWhileSignedIn,
                         ::testing::Values(PlantedLink{"CrossDomainTokenThenSignInThenReload",
                                                       "norvella://auth/callback?cdToken=one-time-planted",
                                                       {NextStep::PressSignIn, NextStep::Reload}},
                                           PlantedLink{"MagicLinkThenReloadThenSignIn",
                                                       "norvella://magic-link/verify?token=magic-planted",
                                                       {NextStep::Reload, NextStep::PressSignIn}}),
                         [](const auto& info) { return info.param.name; });

// Two accounts in turn on one machine: each driver's chat turns carry their
// own conversation only, and a driver finds their history again at their
// next sign-in.
TEST(ConversationsOfTwoAccounts, NeitherSeesNorSendsTheOthersAndEachGetsTheirOwnBack) {
    const nlohmann::json alice{{"id", "alice-id"}, {"email", "alice@example.com"}, {"name", "Alice"}};
    const nlohmann::json bob{{"id", "bob-id"}, {"email", "bob@example.com"}, {"name", "Bob"}};
    const std::string alice_asks = "Alice asks: box this lap?";
    const std::string bob_asks = "Bob asks: how are my tyres?";
    ServiceDouble maker;
    maker.reply("GET", "/api/kw/characters", {200, R"({"characters":[]})"});
    maker.reply("GET", "/api/ai/system-prompt",
                {200, R"({"hasUpdate":true,"prompt":"Keep it short.","version":"1"})"});
    maker.reply("POST", "/api/auth/sign-out", {200, "{}"});
    maker.reply(
        "POST", "/api/ai/chat",
        {200, nlohmann::json{{"choices", nlohmann::json::array(
                                             {{{"message", {{"role", "assistant"}, {"content", "Copy."}}},
                                               {"finish_reason", "stop"}}})}}
                  .dump()});
    // Whose token the server is asked about next: the double answers by path alone.
    auto account_is = [&](const nlohmann::json& user) {
        maker.reply("GET", "/api/kw/profile", {200, nlohmann::json{{"user", user}}.dump()});
        maker.reply("GET", "/api/auth/get-session",
                    {200, nlohmann::json{{"user", user}, {"session", nlohmann::json::object()}}.dump()});
    };
    account_is(alice);
    AppUnderTest real({.maker_server = maker.base_url(),
                       .local_storage = {{kerbwise::testing::stored_sign_in_key,
                                          kerbwise::testing::stored_sign_in("tok-alice", alice)}}});
    ASSERT_TRUE(real.ready()) << real.app().log();
    WebDriver& main = real.app().in("main");
    ASSERT_EQ(wait_for_view(main, "main"), "main") << real.app().log();

    const std::string message_field = "input[placeholder='Type a message...']";
    auto type_into = [&](const std::string& selector, const std::string& text) {
        return type_into_field(real, selector, text);
    };
    // Asks a question in the chat; answers the chat request it made, or
    // which step did not come and what the field held then.
    auto ask =
        [&](const std::string& question) -> std::expected<kerbwise::testing::SeenRequest, std::string> {
        std::size_t before = requests_to(maker, "POST", "/api/ai/chat").size();
        auto failed = [&](const std::string& step) {
            return std::unexpected(
                step + "; the field holds " +
                main.run("done(document.querySelector(arguments[0])?.value ?? null)", {message_field})
                    .value_or("(no answer)")
                    .dump() +
                "\n" + real.app().log());
        };
        if (!type_into(message_field, question))
            return failed("the field did not take the question");
        if (!real.input().key_tap("Return"))
            return failed("Return could not be pressed");
        if (!eventually([&] { return requests_to(maker, "POST", "/api/ai/chat").size() > before; }))
            return failed("no chat request came after Return");
        if (!eventually([&] { return page_text_has(main, "Copy."); }))
            return failed("the reply was not shown");
        return requests_to(maker, "POST", "/api/ai/chat").back();
    };
    auto sign_in_with_token = [&](const std::string& token) {
        return sign_in_with_pasted_token(real, token);
    };

    auto first = ask(alice_asks);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->header("Authorization"), "Bearer tok-alice");
    EXPECT_NE(first->body.find(alice_asks), std::string::npos);

    // Bob signs in on the same machine: none of Alice's conversation is shown or sent.
    ASSERT_TRUE(sign_out(main)) << real.app().log();
    account_is(bob);
    ASSERT_TRUE(sign_in_with_token("tok-bob")) << real.app().log();
    ASSERT_TRUE(eventually([&] { return real.screen_point_of("main", message_field).has_value(); }));
    EXPECT_FALSE(page_text_has(main, alice_asks));
    auto second = ask(bob_asks);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->header("Authorization"), "Bearer tok-bob");
    EXPECT_NE(second->body.find(bob_asks), std::string::npos);
    EXPECT_EQ(second->body.find("Alice"), std::string::npos) << second->body;
    EXPECT_EQ(local_storage_item(main, "norvella-conversations").find(alice_asks), std::string::npos);
    screenshot(real, "second-account-chat");

    // Alice again: her conversation is back, and her next turn carries it, not Bob's.
    ASSERT_TRUE(sign_out(main)) << real.app().log();
    account_is(alice);
    ASSERT_TRUE(sign_in_with_token("tok-alice")) << real.app().log();
    ASSERT_TRUE(eventually([&] { return page_text_has(main, alice_asks); })) << real.app().log();
    EXPECT_FALSE(page_text_has(main, bob_asks));
    screenshot(real, "first-account-back");
    auto third = ask("Alice asks: and now?");
    ASSERT_TRUE(third) << third.error();
    EXPECT_EQ(third->header("Authorization"), "Bearer tok-alice");
    EXPECT_NE(third->body.find(alice_asks), std::string::npos);
    EXPECT_EQ(third->body.find("Bob"), std::string::npos) << third->body;
    EXPECT_EQ(real.app().take_policy_refusals(), std::vector<std::string>{});
}

// An account as the maker's server keeps it: its sign-in, its character list
// (with the version whose tag the page keeps), the character it selected and
// its custom character, when it has one.
struct Account {
    std::string token;
    nlohmann::json user;
    int version = 0;
    std::string selected;
    std::string custom_name;
    std::string custom_prompt;

    std::string tag() const { return "W/\"" + std::to_string(version) + "\""; }
    std::string characters() const {
        auto list = nlohmann::json::array({{{"id", "harbor"}, {"isCustom", false}, {"name", "Harbor"}}});
        if (!custom_name.empty())
            list.push_back({{"id", "custom"},
                            {"isCustom", true},
                            {"name", custom_name},
                            {"systemPromptAddition", custom_prompt}});
        return nlohmann::json{{"version", version}, {"selectedId", selected}, {"characters", list}}.dump();
    }
};

// The Characters tab as the driver sees it: the highlighted character and
// the custom character's name (empty without one).
struct CharactersShown {
    std::string active;
    std::string custom;
    bool operator==(const CharactersShown&) const = default;
};

void PrintTo(const CharactersShown& shown, std::ostream* out) {
    *out << "active " << shown.active << ", custom '" << shown.custom << "'";
}

CharactersShown characters_shown(WebDriver& main) {
    auto shown = main.run(R"(
        const tab = document.querySelector('[data-panel=characters]');
        done([tab?.querySelector('[aria-pressed=true]')?.dataset.character ?? '',
              tab?.querySelector('[data-row=custom-character] p')?.textContent ?? ''])
    )");
    if (!shown || !shown->is_array())
        return {};
    return {(*shown)[0].get<std::string>(), (*shown)[1].get<std::string>()};
}

enum class FirstToSignIn { WithACustomCharacter, WithoutOne };

void PrintTo(FirstToSignIn first, std::ostream* out) {
    *out << (first == FirstToSignIn::WithACustomCharacter ? "the account with a custom character first"
                                                          : "the account without one first");
}

class CharactersOfTwoAccounts : public ::testing::TestWithParam<FirstToSignIn> {};

// Two accounts in turn on one machine, one of them with a custom character
// and a private prompt: each sees only its own characters and selection,
// each read carries only that account's entity tag, nothing of one is posted
// under the other's token, and the first finds its own again when it comes
// back (the server having nothing newer for it).
TEST_P(CharactersOfTwoAccounts, EachSeesSavesAndGetsBackOnlyItsOwn) {
    const Account alice{"tok-alice",
                        {{"id", "alice-id"}, {"email", "alice@example.com"}, {"name", "Alice"}},
                        5,
                        "ember",
                        "Alice's Engineer",
                        "Alice's private prompt: call me Ace"};
    const Account bob{
        "tok-bob", {{"id", "bob-id"}, {"email", "bob@example.com"}, {"name", "Bob"}}, 9, "summit", "", ""};
    const bool alice_first = GetParam() == FirstToSignIn::WithACustomCharacter;
    const Account& first = alice_first ? alice : bob;
    const Account& second = alice_first ? bob : alice;
    const std::string characters_path = "/api/kw/characters";

    ServiceDouble maker;
    maker.reply("POST", "/api/auth/sign-out", {200, "{}"});
    for (const Account* account : {&alice, &bob}) {
        maker.reply_to_token(
            account->token, "GET", "/api/auth/get-session",
            {200, nlohmann::json{{"user", account->user}, {"session", nlohmann::json::object()}}.dump()});
        maker.reply_to_token(account->token, "GET", "/api/kw/profile",
                             {200, nlohmann::json{{"user", account->user}}.dump()});
        maker.reply_to_token(account->token, "GET", characters_path, {200, account->characters()});
        maker.reply_to_token(account->token, "POST", characters_path, {200, "{}"});
    }
    AppUnderTest real({.maker_server = maker.base_url(),
                       .local_storage = {{kerbwise::testing::stored_sign_in_key,
                                          kerbwise::testing::stored_sign_in(first.token, first.user)}}});
    ASSERT_TRUE(real.ready()) << real.app().log();
    WebDriver& main = real.app().in("main");
    ASSERT_EQ(wait_for_view(main, "main"), "main") << real.app().log();

    auto reads = [&](const Account& account) {
        return maker.requests_with_token(account.token, "GET", characters_path);
    };
    auto posts = [&](const Account& account) {
        return maker.requests_with_token(account.token, "POST", characters_path);
    };
    auto posted = [&](const Account& account, const nlohmann::json& body) {
        auto sent = posts(account);
        return std::any_of(sent.begin(), sent.end(),
                           [&](const auto& post) { return nlohmann::json::parse(post.body) == body; });
    };
    auto shows_own = [&](const Account& account) {
        const CharactersShown own{account.selected, account.custom_name};
        return open_tab(main, "character") && eventually([&] { return characters_shown(main) == own; });
    };

    EXPECT_TRUE(shows_own(first)) << ::testing::PrintToString(characters_shown(main));
    screenshot(real, "first-account-characters");

    // The second account signs in: its first read carries no tag, and it sees
    // and saves its own characters only, its next choice included.
    ASSERT_TRUE(sign_out(main)) << real.app().log();
    ASSERT_TRUE(sign_in_with_pasted_token(real, second.token)) << real.app().log();
    ASSERT_TRUE(eventually([&] { return !reads(second).empty(); }));
    EXPECT_FALSE(reads(second).front().has_header("If-None-Match"))
        << reads(second).front().header("If-None-Match");
    EXPECT_TRUE(shows_own(second)) << ::testing::PrintToString(characters_shown(main));
    screenshot(real, "second-account-characters");
    ASSERT_TRUE(main.run(
        "document.querySelector('[data-panel=characters] [data-character=maple]').click(); done(true)"));
    EXPECT_TRUE(eventually([&] { return posted(second, {{"characterId", "maple"}}); }));

    // Back to the first account, whose list has not changed since its last
    // read: what it sees is what was set aside for it.
    maker.reply_to_token(first.token, "GET", characters_path, {304, ""});
    const std::size_t first_reads = reads(first).size();
    ASSERT_TRUE(sign_out(main)) << real.app().log();
    ASSERT_TRUE(sign_in_with_pasted_token(real, first.token)) << real.app().log();
    ASSERT_TRUE(eventually([&] { return reads(first).size() > first_reads; }));
    EXPECT_EQ(reads(first).back().header("If-None-Match"), first.tag());
    EXPECT_TRUE(shows_own(first)) << ::testing::PrintToString(characters_shown(main));
    screenshot(real, "first-account-back");
    // A save made by itself would have gone out 500 ms after a change.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(posted(first, {{"characterId", "maple"}}));

    for (const auto& [account, other] : {std::pair{&alice, &bob}, std::pair{&bob, &alice}}) {
        for (const auto& read : reads(*account))
            EXPECT_NE(read.header("If-None-Match"), other->tag()) << account->token;
        for (const auto& post : posts(*account)) {
            const auto body = nlohmann::json::parse(post.body);
            if (account->custom_name.empty())
                EXPECT_NE(body["characterId"], "custom") << account->token << " posted " << post.body;
            else
                EXPECT_EQ(body.value("customPrompt", account->custom_prompt), account->custom_prompt)
                    << account->token << " posted " << post.body;
        }
    }
    EXPECT_EQ(real.app().take_policy_refusals(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Orders, CharactersOfTwoAccounts,
                         ::testing::Values(FirstToSignIn::WithACustomCharacter, FirstToSignIn::WithoutOne),
                         [](const auto& info) {
                             return info.param == FirstToSignIn::WithACustomCharacter
                                        ? "CustomCharacterFirst"
                                        : "CustomCharacterSecond";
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
                  .find("The tiny model is on this computer"),
              std::string::npos);

    // The microphone test's bars follow the tone: up with it, down in silence.
    // On a busy machine the capture runs seconds, even tens of seconds,
    // behind the source, so the bars may take that long to follow.
    ASSERT_TRUE(click(main, "button", "Test Microphone"));
    auto lit_bars = [&](const std::string& until) {
        auto lit = main.run(R"(
            const deadline = Date.now() + 80000;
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
