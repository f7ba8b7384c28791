// The real program under Xvfb and openbox, driven through WebKitWebDriver:
// both windows, the embedded page and its start-up, the bridge and its
// permissions, bytes across the bridge, the pages' content-security policy,
// the maker's server as a loopback double, events between the pages, global
// shortcuts, a second start with a deep link, closing the windows, and local
// storage across a restart.

#include "../../packages/desktop/tests/support/loopback_server.hpp"
#include "kerbwise/config/app_config.hpp"
#include "support/real_app_test.hpp"
#include "support/service_double.hpp"
#include "support/test_artifacts.hpp"
#include "test_support/eventually.hpp"

#include <gtest/gtest.h>
#include <numeric>

namespace {

using kerbwise::testing::WebDriver;
using test_support::ChildProcess;
using test_support::Environment;
using test_support::eventually;

// The last test counts this line in the application's log, expecting none after the popup closes
// and exactly one after main does. The text must match the logged line character for character,
// the dash included.
constexpr std::string_view main_closed_line = "Main window closed \u2014 exiting application";

// The sum of each byte times its place, as the page computes it.
std::uint32_t weighted_sum(std::string_view bytes) {
    // The unsigned 32-bit sum wraps on overflow, which is what the page's ">>> 0" does after each
    // addition, so both sides agree however long the input is. For the bytes 1, 2, 3 the result is
    // 1*0 + 2*1 + 3*2 = 8. Because each byte is weighted by its index, swapping two unequal
    // neighbours normally changes the sum, which a plain sum would miss.
    std::uint32_t sum = 0;
    // The cast through unsigned char matters where char is signed: a byte of 255 would otherwise
    // widen to a huge number, while the page's Uint8Array reads it as 255. The weight starts again
    // at 0 at index 65521, which the 100,000 bytes of speech do reach.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        sum += static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) *
               static_cast<std::uint32_t>(i % 65521);
    return sum;
}

// One running application and one server double serve the whole suite, so what a test leaves
// behind is seen by the tests after it. For that reason tests that set a token clear it again, the
// shortcut test unregisters its shortcut, and the test that closes the windows stands last. A new
// test should restore what it changes in the same way.
class KerbwiseWindows : public kerbwise::testing::RealAppTest {
  protected:
    static void SetUpTestSuite() {
        // The double must exist before the application starts, because its address is handed over
        // as a start option.
        maker = std::make_unique<kerbwise::testing::ServiceDouble>();
        start_app({.maker_server = maker->base_url()});
    }
    static void TearDownTestSuite() {
        // The base class tears down first, while the double still exists, so the server whose
        // address the application was given does not vanish ahead of that step.
        RealAppTest::TearDownTestSuite();
        maker.reset();
    }
    // A second process given this environment shares the running application's home folder and
    // display. The second-start test needs that to meet the first instance, and the scheme test
    // needs it to query the right folders.
    static Environment environment() { return real().home().environment(real().display().name()); }

    // Static because the suite's set-up and tear-down are static. Replies and recorded requests
    // therefore carry over from one test to the next.
    static inline std::unique_ptr<kerbwise::testing::ServiceDouble> maker;
};

TEST_F(KerbwiseWindows, MainShowsTheEmbeddedPage) {
    WebDriver& main = app().in("main");
    EXPECT_EQ(main.title(), "Kerbwise - AI Racing Engineer");
    EXPECT_EQ(main.url(), "kerbwise://localhost/index.html");
    // The module scripts ran under the page's content-security policy.
    auto mounted = main.run("done(document.querySelector('[data-shell=main]') !== null)");
    // A script that fails yields the fallback false, so a broken page fails this check just as a
    // missing shell element does.
    EXPECT_EQ(mounted.value_or(false), true);
    WebDriver& popup = app().in("popup");
    EXPECT_EQ(popup.title(), "Kerbwise Popup");
    EXPECT_EQ(popup.run("done(document.querySelector('[data-shell=popup]') !== null)").value_or(false), true);
}

TEST_F(KerbwiseWindows, PageStartUpReachesTheNativeSide) {
    // The page opens the session database itself when it starts; no test has asked for it.
    auto database_opened = [&] {
        // The log is searched rather than the page asked, since a command sent from here could
        // itself cause the opening that the page is meant to cause.
        return app().log().find("Session database initialized") != std::string::npos;
    };
    EXPECT_TRUE(eventually(database_opened)) << app().log();
    EXPECT_TRUE(std::filesystem::exists(real().home().data() / "kerbwise" / "session_data.db"));
    WebDriver& main = app().in("main");
    auto recent = main.invoke("session_db_get_recent_sessions", {{"limit", 1}});
    EXPECT_EQ(recent["ok"], true) << recent.dump();
    // An empty array, not null, is the answer when no session is stored.
    EXPECT_EQ(recent["value"], nlohmann::json::array());
    // Nobody is signed in: the root view settles on the sign-in screen.
    auto view = main.run(R"(
        const wait = () => {
          const view = document.querySelector('[data-shell=main]').dataset.view;
          view === 'loading' ? setTimeout(wait, 10) : done(view);
        };
        wait();)");
    // The script looks again every 10 ms while the view is still "loading", so the value compared
    // here is the first one after loading. A failed script gives an empty text and fails the
    // comparison.
    EXPECT_EQ(view.value_or(""), "sign-in");
}

TEST_F(KerbwiseWindows, PopupExistsHiddenAboveAndOutOfTheTaskbar) {
    unsigned long main = app().x11_window("main");
    unsigned long popup = app().x11_window("popup");
    // Zero is X11's value for no window, and the property and state queries below would be
    // meaningless with it, so the test stops here.
    ASSERT_NE(main, 0u);
    ASSERT_NE(popup, 0u);
    // Mapping a window is asynchronous in X11, so main's state is waited for. The popup is then
    // read once, when main is known to be up.
    EXPECT_TRUE(eventually([&] { return real().display().map_state(main) == "IsViewable"; }));
    EXPECT_EQ(real().display().map_state(popup), "IsUnMapped");
    std::string state = real().display().property_text(popup, "_NET_WM_STATE");
    // The state is read as text and searched for each atom on its own, so the order of the atoms
    // and the presence of others do not matter.
    EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
    EXPECT_NE(state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << state;
    // The hidden popup did not take the focus from main.
    EXPECT_TRUE(eventually([&] { return real().display().active_window() == main; }));
    // The same fact is asked of the application itself, after the display has reported main as the
    // active window.
    EXPECT_EQ(app().in("main").invoke("plugin:window|is_focused")["value"], true);
}

TEST_F(KerbwiseWindows, TokenCommandsWorkFromBothWindows) {
    // The token set through main is read through the popup, and the one cleared through the popup
    // is gone for main, so both windows must work on one token held outside the pages.
    EXPECT_EQ(app().in("main").invoke("set_auth_token", {{"token", "abc"}})["ok"], true);
    EXPECT_EQ(app().in("popup").invoke("get_auth_token")["value"], "abc");
    EXPECT_EQ(app().in("popup").invoke("clear_auth_token")["ok"], true);
    // A cleared token is answered as null, not as an empty text or an error.
    EXPECT_EQ(app().in("main").invoke("get_auth_token")["value"], nullptr);
    // A number where text is expected must be rejected before it is stored. The token was cleared
    // just before and stays so for the tests that follow.
    auto refused = app().in("main").invoke("set_auth_token", {{"token", 42}});
    EXPECT_EQ(refused["ok"], false);
    EXPECT_EQ(refused["type"], "string"); // the rejection is the text itself
}

TEST_F(KerbwiseWindows, TheMakersServerIsTheLoopbackDouble) {
    // The reply is set before the command runs. A failure status is chosen so that one call shows
    // two things: that the request reaches the double with the token, and that an error from the
    // server comes back to the page as a rejection.
    maker->reply("GET", "/api/iracing/member/profile", {503, R"({"error":"resting"})"});
    WebDriver& main = app().in("main");
    ASSERT_EQ(main.invoke("set_auth_token", {{"token", "tok-7"}})["ok"], true);
    EXPECT_EQ(main.invoke("iracing_get_profile")["ok"], false);
    // Without a recorded request there would be nothing for last_request to describe, so the test
    // stops here if none arrives.
    ASSERT_TRUE(maker->wait_for_requests(1));
    EXPECT_EQ(maker->last_request().path, "/api/iracing/member/profile");
    EXPECT_EQ(maker->last_request().header("Authorization"), "Bearer tok-7");
    // The token is removed so that later tests start signed out.
    EXPECT_EQ(main.invoke("clear_auth_token")["ok"], true);
}

TEST_F(KerbwiseWindows, PermissionsDecideWhatPluginsMayDo) {
    struct Row {
        std::string window;
        std::string command;
        bool granted;
        // Stays null for commands that answer nothing, such as start_dragging, and is not looked
        // at for refused ones.
        nlohmann::json value = nullptr; // the answer of a granted call
    };
    // The rows pair windows with commands because a permission belongs to a window as well as to a
    // command. In the first row the hidden popup is expected in the list too, with main ahead of
    // it, since the arrays are compared in order.
    for (const Row& row : std::initializer_list<Row>{
             {"popup", "plugin:window|get_all_windows", true, {"main", "popup"}},
             // Both pages may move their window; without a button held nothing moves.
             {"main", "plugin:window|start_dragging", true},
             {"popup", "plugin:window|start_dragging", true},
             {"main", "plugin:window|set_size", false},
             {"popup", "plugin:window|start_resize_dragging", false},
             {"main", "plugin:window|minimize", false},
             {"popup", "plugin:window|close", false},
         }) {
        auto answer = app().in(row.window).invoke(row.command);
        EXPECT_EQ(answer["ok"], row.granted) << row.window << " " << row.command << ": " << answer.dump();
        if (row.granted) {
            EXPECT_EQ(answer["value"], row.value) << row.window << " " << row.command;
        } else {
            // The refusal must carry this exact text. A command that was permitted but failed for
            // a reason of its own would give another error and so not pass as a refusal.
            EXPECT_EQ(answer["error"], "Command " + row.command + " not allowed by ACL");
        }
    }
    // A granted start_dragging answers null whether or not anything moves, so the log is what
    // shows that main stayed where it was.
    EXPECT_TRUE(app().log_shows("Window main does not move: no button is held"));
    // An unknown name gives a different error from a forbidden one, so a mistyped command in the
    // table above could not pass for a refusal by permission.
    auto unknown = app().in("main").invoke("no_such_command");
    EXPECT_EQ(unknown["error"], "Command no_such_command not found");
}

// What the shipped policy allows works in the pages, what it leaves out is
// refused, and each refusal names that policy.
TEST_F(KerbwiseWindows, PagesRunUnderTheShippedPolicy) {
    // The policy served with the page is the one the application ships, and
    // a fresh start of the page refuses nothing.
    ASSERT_TRUE(app().reload("main"));
    auto served =
        app().in("main").run("fetch(location.href).then((r) => "
                             "done(r.headers.get('Content-Security-Policy')), (e) => done(String(e)));");
    // If the fetch fails, its error text takes the place of the policy and appears in the failure
    // message.
    EXPECT_EQ(served.value_or(served.error()), kerbwise::config::content_security_policy());
    // Besides checking the fresh start, this empties the list. The probes below count on each take
    // returning just what was refused since the one before.
    EXPECT_EQ(app().take_policy_refusals(), std::vector<std::string>{});

    desktop::testing::LoopbackServer site;
    // The double answers any path and allows any origin, so a refused fetch cannot be blamed on a
    // missing server or on cross-origin rules. That leaves the page's policy as the cause.
    site.server().Get("/.*", [](const httplib::Request&, httplib::Response& response) {
        response.set_header("Access-Control-Allow-Origin", "*");
        response.set_content("body {}", "text/css");
    });
    site.start();
    struct Probe {
        std::string what;
        std::string script; // ends with done(outcome)
        std::string outcome;
        // The expected outcome alone does not prove that the policy acted: a style sheet served as
        // a picture would fail to load anyway, and this plain HTTP server does not speak web
        // socket. The directive named in the log settles it.
        std::string refused_by; // the directive, empty when nothing is refused
    };
    const std::string elsewhere = site.url("/elsewhere");
    const std::string socket = "ws://127.0.0.1:" + std::to_string(site.port()) + "/";
    // The first two rows must succeed, and the worker proves that it ran by sending back 6 * 7 as
    // the text "42". The inline script can be judged straight after it is appended, because such a
    // script runs during the append if it runs at all.
    for (const Probe& probe : std::initializer_list<Probe>{
             {"its own files",
              "fetch('/favicon.svg').then((r) => done(r.ok ? 'read' : r.status), (e) => done('refused'));",
              "read", ""},
             {"a worker from an in-memory script",
              "const worker = new Worker(URL.createObjectURL(new Blob(['postMessage(6 * 7)'], {type: "
              "'text/javascript'})));"
              "worker.onmessage = (e) => { worker.terminate(); done(String(e.data)); };"
              "worker.onerror = () => done('refused');",
              "42", ""},
             {"plain HTTP from the page",
              "fetch(arguments[0]).then(() => done('read'), () => done('refused'));", "refused",
              "connect-src"},
             {"a plain web socket",
              "try { const ws = new WebSocket(arguments[1]); ws.onerror = () => done('refused'); "
              "ws.onopen = () => done('open'); } catch (e) { done('refused'); }",
              "refused", "connect-src"},
             {"code from text",
              "try { new Function('return 1')(); done('ran'); } catch (e) { done('refused'); }", "refused",
              "script-src"},
             {"an inline script",
              "const script = document.createElement('script'); script.textContent = 'window.__inlineRan = "
              "true';"
              "document.head.appendChild(script); script.remove(); done(window.__inlineRan ? 'ran' : "
              "'refused');",
              "refused", "script-src-elem"},
             {"a picture over plain HTTP",
              "const image = new Image(); image.onload = () => done('shown'); image.onerror = () => "
              "done('refused');"
              "image.src = arguments[0];",
              "refused", "img-src"},
         }) {
        // Both addresses are passed to every probe, as arguments[0] and arguments[1], and a script
        // ignores those it does not need.
        auto outcome = app().in("main").run(probe.script, {elsewhere, socket});
        EXPECT_EQ(outcome.value_or(outcome.error()), probe.outcome) << probe.what;
        std::vector<std::string> refused = app().take_policy_refusals();
        if (probe.refused_by.empty()) {
            EXPECT_EQ(refused, std::vector<std::string>{}) << probe.what;
            continue;
        }
        // Exactly one refusal is required. The test stops otherwise, as the next check reads the
        // first entry.
        ASSERT_EQ(refused.size(), 1u) << probe.what << ": " << ::testing::PrintToString(refused);
        // The space after the directive keeps one name from matching as the start of a longer one:
        // "script-src " does not match a line about "script-src-elem".
        EXPECT_TRUE(refused[0].starts_with("Content-security policy of window main refused " +
                                           probe.refused_by + " "))
            << probe.what << ": " << refused[0];
    }
}

TEST_F(KerbwiseWindows, LiveDataAndSimulatorCommandsAnswerThePages) {
    // No simulator runs under this test's names.
    EXPECT_EQ(app().in("main").invoke("plugin:sim-bridge|get_available_sims")["value"][0],
              (nlohmann::json{{"simulator", "iracing"}, {"connected", false}, {"error", nullptr}}));
    EXPECT_EQ(app().in("popup").invoke("plugin:sim-bridge|get_telemetry")["error"],
              "Simulator not connected");
    EXPECT_EQ(app().in("main").invoke("list_known_sims")["value"].size(), 15u);
    // The address names a local file, which a request command must not read for a page. The call
    // has to fail with the request error instead of returning the file's contents.
    auto refused = app().in("main").invoke("http_request", {{"url", "file:///etc/hostname"},
                                                            {"method", "GET"},
                                                            {"headers", nlohmann::json::object()},
                                                            {"body", nullptr}});
    EXPECT_EQ(refused["ok"], false);
    EXPECT_TRUE(refused["error"].get<std::string>().starts_with("HTTP request failed: ")) << refused.dump();
}

TEST_F(KerbwiseWindows, PagesOfOtherOriginsCannotUseTheBridge) {
    desktop::testing::LoopbackServer site;
    // Counts whatever reaches the other origin. It is checked after both the navigation and the
    // frame attempt, so a load that was refused too late, with its request already sent, would
    // show up.
    int requests = 0;
    site.server().Get("/.*", [&](const httplib::Request&, httplib::Response& response) {
        ++requests;
        response.set_content("<script>window.webkit.messageHandlers.kerbwise.postMessage('{}')</script>",
                             "text/html");
    });
    site.start();
    WebDriver& main = app().in("main");
    // The message handler is reachable from any script in the view, but a
    // message without the window's token (which only the bridge script of our
    // own pages holds) is refused.
    auto forged = main.run(R"(
        window.webkit.messageHandlers.kerbwise
          .postMessage(JSON.stringify({t: 'guess', k: 'invoke', n: 'get_auth_token', a: {}}))
          .then((reply) => done(reply), (error) => done('rejected ' + error.message));)");
    ASSERT_TRUE(forged) << forged.error();
    // The refusal arrives as a resolved reply whose text says "ok":false, not as a rejected
    // promise. The script marks a rejection with its own prefix, so the two cannot be confused.
    EXPECT_EQ(*forged,
              R"({"ok":false,"error":"Bridge messages are only accepted from the application's own pages"})");
    // Inline script, as a page of another origin framed into ours would bring, does not run.
    auto framed = main.run(R"(
        const frame = document.createElement('iframe');
        frame.srcdoc = '<script>parent.postMessage("ran", "*")</script>';
        let ran = false;
        window.addEventListener('message', () => { ran = true; });
        frame.onload = () => setTimeout(() => { frame.remove(); done(ran); }, 50);
        document.body.appendChild(frame);)");
    // The fallback is true, the bad outcome, so a script that breaks fails the test instead of
    // passing as "did not run". The frame gets 50 ms after its load event for a message to arrive.
    EXPECT_EQ(framed.value_or(true), false);
    // Loading another origin into the window or into a frame is refused.
    auto refused_line = [&](const std::string& path) {
        return "Refused navigation of window main to \"" + site.url(path) + "\"";
    };
    // The script reports back at once and does not wait for the navigation it asked for, so the
    // outcome has to be waited for in the log. The address is read after the refusal is logged, as
    // reading it sooner would prove nothing.
    ASSERT_TRUE(main.run("location.href = arguments[0]; done(true);", {site.url("/page")}));
    EXPECT_TRUE(eventually([&] { return app().log().find(refused_line("/page")) != std::string::npos; }));
    EXPECT_EQ(main.url(), "kerbwise://localhost/index.html");
    // A frame of another origin is stopped by the page's content-security policy.
    auto subframe = main.run(R"(
        const frame = document.createElement('iframe');
        document.addEventListener('securitypolicyviolation', (e) => { frame.remove(); done(e.violatedDirective); },
                                  {once: true});
        frame.src = arguments[0];
        document.body.appendChild(frame);)",
                             {site.url("/frame")});
    // The value comes from the page's own violation event, which names the directive. The listener
    // is registered before the frame gets its address, so the event cannot be missed, and it
    // removes itself after one use.
    EXPECT_EQ(subframe.value_or(""), "frame-src");
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(main.invoke("get_auth_token")["ok"], true); // our own page still works
    // The frame was the page's one refusal (the inline script was its frame's).
    EXPECT_EQ(app().take_policy_refusals(),
              std::vector<std::string>{"Content-security policy of window main refused frame-src \"" +
                                       site.url("") + "\""});
}

TEST_F(KerbwiseWindows, BlankTargetLinksOpenOutside) {
    WebDriver& main = app().in("main");
    // The click is made on a span inside the link, so the link has to be found from a child
    // element, as with an icon or styled text. The link is removed at once, which must not stop
    // the opening.
    auto clicked = main.run(R"(
        for (const [href, target] of [['https://example.com/docs', '_blank'], ['file:///etc/passwd', '_blank']]) {
          const link = document.createElement('a');
          link.href = href; link.target = target; link.textContent = href;
          const inner = document.createElement('span');
          link.appendChild(inner);
          document.body.appendChild(link);
          inner.click();
          link.remove();
        }
        done(location.href);)");
    EXPECT_EQ(clicked.value_or(""), "kerbwise://localhost/index.html");
    // Only the https address reached the system's opener.
    EXPECT_TRUE(eventually([&] { return !real().home().opened().empty(); }));
    // The complete list is compared, so the file address showing up beside the https one would
    // fail.
    EXPECT_EQ(real().home().opened(), std::vector<std::string>{"https://example.com/docs"});
    // Calling the plugin directly goes round the link handling, and an address of another scheme
    // has to be refused there as well.
    auto refused = main.invoke("plugin:shell|open", {{"path", "smb://server/share"}});
    EXPECT_EQ(refused["ok"], false);
}

TEST_F(KerbwiseWindows, EventsFromMainReachThePopup) {
    WebDriver& popup = app().in("popup");
    // The script finishes once a call issued after listen has been answered. Without that round
    // trip the event below could be emitted before the popup's listener is registered, and the
    // wait for it would not end well.
    ASSERT_TRUE(popup.run(
        "window.__seen = []; window.__KERBWISE__.listen('popup:show-message', (e) => "
        "window.__seen.push(e)); window.__KERBWISE__.invoke('get_auth_token').then(() => done(true));"));
    // The content holds a closing script tag and both kinds of quote, which would break the
    // delivery if the payload were pasted unescaped into script text. It has to arrive unchanged.
    EXPECT_EQ(app().in("main").invoke("plugin:event|emit",
                                      {{"event", "popup:show-message"},
                                       {"payload", {{"id", "m1"}, {"content", "</script>\"'"}}}})["ok"],
              true);
    // Delivery to the popup is not tied to the answer main receives, so the popup looks every 10
    // ms until something has arrived.
    auto seen = app().in("popup").run(R"(
        const wait = () => window.__seen.length ? done(window.__seen) : setTimeout(wait, 10); wait();)");
    ASSERT_TRUE(seen) << seen.error();
    EXPECT_EQ(*seen,
              nlohmann::json::parse(
                  R"([{"event":"popup:show-message","payload":{"id":"m1","content":"</script>\"'"}}])"));
}

TEST_F(KerbwiseWindows, GlobalShortcutReportsPressAndRelease) {
    WebDriver& main = app().in("main");
    ASSERT_TRUE(
        main.run("window.__keys = []; window.__KERBWISE__.listen('global-shortcut://triggered', (e) => "
                 "window.__keys.push(e.payload)); done(true);"));
    ASSERT_EQ(main.invoke("plugin:global-shortcut|register", {{"shortcuts", {"Control+Shift+K"}}})["ok"],
              true);
    EXPECT_EQ(main.invoke("plugin:global-shortcut|is_registered", {{"shortcut", "Control+Shift+K"}})["value"],
              true);
    // The keys are sent in the input helper's own lower-case spelling, while the events must
    // report the spelling that was registered.
    ASSERT_TRUE(real().input().key_down("ctrl+shift+k"));
    ASSERT_TRUE(real().input().key_up("ctrl+shift+k"));
    auto keys = main.run(
        "const wait = () => window.__keys.length >= 2 ? done(window.__keys) : setTimeout(wait, 10); wait();");
    ASSERT_TRUE(keys) << keys.error();
    // The wait ends at two or more entries but the comparison demands exactly these two, so a
    // doubled press or a release reported first fails.
    EXPECT_EQ(*keys, nlohmann::json::parse(R"([{"shortcut":"Control+Shift+K","state":"Pressed"},
                                              {"shortcut":"Control+Shift+K","state":"Released"}])"));
    EXPECT_EQ(main.invoke("plugin:global-shortcut|unregister_all")["ok"], true);
}

TEST_F(KerbwiseWindows, SecondStartHandsItsDeepLinkOver) {
    const std::string link = "norvella://auth/callback?token=x";
    WebDriver& main = app().in("main");
    // The page listens for both events the link is announced by, and again waits for a later call
    // to be answered before the second process is started.
    ASSERT_TRUE(
        main.run("window.__links = []; for (const name of ['deep-link://new-url', 'deep-link-received']) "
                 "window.__KERBWISE__.listen(name, (e) => window.__links.push(e)); "
                 "window.__KERBWISE__.invoke('get_auth_token').then(() => done(true));"));
    // The second start is the same program with the link as its argument. Its output goes to a log
    // file of its own, so that what it did can be told apart from the first instance's log.
    auto second = ChildProcess::start(
        {KERBWISE_PROGRAM, link}, {.environment = environment(),
                                   .log_file = kerbwise::testing::artifact_folder() / "second-start.log"});
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->wait_for_exit(test_support::busy_machine_budget), 0) << second->output();
    // It ended inside the single-instance setup, before the activity store's.
    EXPECT_EQ(second->output().find("Opening activity database"), std::string::npos) << second->output();

    auto links = main.run("const wait = () => window.__links.length >= 2 ? done(window.__links) : "
                          "setTimeout(wait, 10); wait();");
    ASSERT_TRUE(links) << links.error();
    // The two events carry the link differently: the first as a list holding it, the second as
    // plain text. They must also arrive in this order.
    EXPECT_EQ(*links,
              nlohmann::json::parse(R"([{"event":"deep-link://new-url","payload":[")" + link +
                                    R"("]},{"event":"deep-link-received","payload":")" + link + R"("}])"));
    nlohmann::json taken;
    // The lambda keeps each answer in "taken" as it asks, so the value that ends the wait is the
    // one compared below. Asking again for the comparison would not work, because taking the link
    // also removes it.
    EXPECT_TRUE(
        eventually([&] { return !(taken = main.invoke("take_pending_deep_link")["value"]).is_null(); }));
    EXPECT_EQ(taken, link);
    // The pending link is handed out once and then gone, while get_current below still reports it.
    EXPECT_EQ(main.invoke("take_pending_deep_link")["value"], nullptr);
    EXPECT_EQ(main.invoke("plugin:deep-link|get_current")["value"], nlohmann::json::array({link}));

    std::string log = app().log();
    // The log shows the link without its query, although the page received it whole: "?token=x"
    // carries a secret in real use and must not be written down. The search for "token=x" below
    // covers the rest of the log as well.
    EXPECT_NE(log.find("INFO kerbwise: Single instance callback triggered with argv: [\"" +
                       std::string(KERBWISE_PROGRAM) + "\", \"norvella://auth/callback\"]"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("INFO kerbwise: Deep link found in argv: norvella://auth/callback\n"),
              std::string::npos);
    EXPECT_EQ(log.find("token=x"), std::string::npos);
}

TEST_F(KerbwiseWindows, DeepLinkSchemeIsRegistered) {
    // The registration runs beside the window thread, once the windows are up.
    ASSERT_TRUE(eventually([&] {
        return app().log().find("INFO kerbwise: Deep links registered successfully") != std::string::npos;
    })) << app().log();
    Environment env = environment();
    std::string query;
    // Each variable is put before the command as a shell assignment, so xdg-mime looks in the
    // test's home and not in that of whoever runs the tests.
    for (const auto& name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "HOME"})
        query += std::string(name) + "='" + env[name] + "' ";
    EXPECT_EQ(test_support::run_and_read(query + "xdg-mime query default x-scheme-handler/norvella"),
              "com.norvella.app.desktop\n");
}

// One recorded session as the page drives it: the daemon started first
// (each call awaited; the page's start-up started it already, so it is
// stopped before), then the recording calls issued without awaiting any, as
// the page issues them. They must run, and answer, in that order.
TEST_F(KerbwiseWindows, RecordingCallsOfOneSessionAnswerInTheOrderIssued) {
    WebDriver& main = app().in("main");
    // The recording calls are all issued in one pass, and each notes its index when it settles, so
    // "order" shows the order of the answers. A rejection is turned into a text starting with
    // "error: ", since Promise.all would otherwise give up at the first one and lose the other
    // answers.
    auto replay = main.run(R"(
        const call = (name, args) => window.__KERBWISE__.invoke('plugin:activity-store|' + name, args || {});
        const id = 'replay-session';
        const sample = (i) => ({sessionTime: 100 + i / 10, trackPct: i / 40, lap: 1, replayFrame: 500 + i,
          throttle: 200, brake: 0, clutch: 0, steering: -12, gear: 4, speedKmh: 180, rpm: 7200, fuelDl: 410,
          worldX: 12, worldY: -40, latG: 3, lonG: -1, tireTempAvg: 85, flags: 1});
        const calls = [
          ['activity_is_detector'],
          ['activity_try_become_detector'],
          ['activity_start_session', {session: {id, sim: 'i_racing', trackName: 'Spa', sessionType: 'Race',
                                                startedAt: '2026-12-15T20:00:00.000Z', source: 'kerbwise'}}],
          ['activity_list_sessions', {limit: 50}],
          ['activity_init_telemetry', {sessionId: id}],
        ];
        for (let i = 0; i < 20; ++i) calls.push(['activity_push_telemetry', {sessionId: id, sample: sample(i)}]);
        calls.push(
          ['activity_upsert', {activity: {id: 'replay-incident', sessionId: id, category: 'incident',
            activityType: 'off_track', timestamp: 1781553472000, sessionTime: 101, lap: 1,
            description: 'Off track at Pouhon', importance: 3, involvesPlayer: true, source: 'kerbwise', data: '{}'}}],
          ['activity_flush_lap_telemetry', {sessionId: id, lap: 1}],
          ['activity_record_lap', {lap: {id: 'replay-lap-1', sessionId: id, lapNumber: 1, lapTime: 138.2,
                                         isValid: true, pitted: false}}],
          ['activity_flush_active_telemetry', {sessionId: id}],
          ['activity_end_telemetry', {sessionId: id}],
          ['activity_get_session_telemetry_files', {sessionId: id}],
          ['activity_read_lap_telemetry', {sessionId: id, lap: 1}],
          ['activity_read_telemetry_at_position', {sessionId: id, lap: 1, startPct: 0.25, endPct: 0.3}],
          ['activity_end_session', {sessionId: id, endedAt: '2026-12-15T20:40:00.000Z'}]);
        (async () => {
          await call('daemon_stop');
          const daemon = [await call('daemon_is_running'), await call('daemon_spawn'),
                          await call('daemon_get_status')];
          const order = [];
          const answers = await Promise.all(calls.map(([name, args], i) => call(name, args).then(
            (value) => { order.push(i); return value; },
            (error) => { order.push(i); return 'error: ' + error; })));
          done({daemon, names: calls.map((c) => c[0]), answers, order});
        })().catch((error) => done({failed: String(error)}));)");
    ASSERT_TRUE(replay) << replay.error();
    ASSERT_FALSE(replay->contains("failed")) << replay->dump();
    const nlohmann::json& daemon = (*replay)["daemon"];
    const nlohmann::json& answers = (*replay)["answers"];
    // The search runs from the end, so for a name issued many times, such as
    // activity_push_telemetry, it gives the last answer. An unknown name yields a text that fails
    // the checks below instead of reading out of range.
    auto answer_of = [&](std::string_view name) {
        const auto& names = (*replay)["names"];
        for (std::size_t i = names.size(); i-- > 0;)
            if (names[i] == name)
                return answers[i];
        return nlohmann::json("no such call");
    };

    // The build tree's own daemon, started, and holding its lock once it has
    // come up: the spawn answers "running" only if that took less than its
    // settling time, which a busy machine or a sanitized daemon may exceed.
    EXPECT_EQ(daemon[0], false) << daemon.dump();
    ASSERT_TRUE(daemon[1].is_object()) << daemon.dump();
    EXPECT_TRUE(daemon[1]["running"].is_boolean()) << daemon.dump();
    ASSERT_TRUE(daemon[1]["pid"].is_number()) << daemon.dump();
    EXPECT_TRUE(daemon[1]["executablePath"].get<std::string>().ends_with("/bin/telvane")) << daemon.dump();
    // The status must describe the very process the spawn reported, not another one.
    EXPECT_EQ(daemon[2]["pid"], daemon[1]["pid"]) << daemon.dump();
    EXPECT_TRUE(eventually(
        [&] { return app().in("main").invoke("plugin:activity-store|daemon_is_running")["value"] == true; }));

    // With 5 opening calls, 20 samples and 9 closing calls this becomes 0 to 33, the order in
    // which the answers have to come.
    std::vector<int> issued(answers.size());
    std::iota(issued.begin(), issued.end(), 0);
    EXPECT_EQ((*replay)["order"].get<std::vector<int>>(), issued);
    EXPECT_TRUE(answer_of("activity_is_detector").is_boolean()) << replay->dump();
    EXPECT_TRUE(answer_of("activity_try_become_detector").is_boolean()) << replay->dump();
    // Each call saw what the calls issued before it did.
    const nlohmann::json sessions = answer_of("activity_list_sessions");
    ASSERT_TRUE(sessions.is_array()) << sessions.dump();
    EXPECT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0]["id"], "replay-session");
    // The session is ended by the last call issued, so the list, being the fourth, must still see
    // it open. A date here would mean that the calls overtook each other.
    EXPECT_EQ(sessions[0]["endedAt"], nullptr);
    const nlohmann::json flushed = answer_of("activity_flush_lap_telemetry");
    EXPECT_EQ(flushed["lap"], 1) << flushed.dump();
    // The count is 20 only if every push took effect before the flush that was issued after them.
    EXPECT_EQ(flushed["sampleCount"], 20) << flushed.dump();
    // The lap flush has already written the samples, so nothing is left for this one to write.
    EXPECT_EQ(answer_of("activity_flush_active_telemetry"), 0);
    const nlohmann::json files = answer_of("activity_get_session_telemetry_files");
    ASSERT_EQ(files.size(), 1u) << files.dump();
    EXPECT_EQ(files[0]["sampleCount"], 20);
    const nlohmann::json lap = answer_of("activity_read_lap_telemetry");
    ASSERT_EQ(lap.size(), 20u) << lap.dump();
    // The frames count up from 500, so the last of the 20 samples, with index 19, has 519. This
    // shows that the samples come back in the order they were pushed.
    EXPECT_EQ(lap[19]["replayFrame"], 519);
    // Positions are index / 40, so the range takes in the samples 10, 11 and 12. Both ends count:
    // leaving out either would give 2.
    EXPECT_EQ(answer_of("activity_read_telemetry_at_position").size(), 3u); // 0.25, 0.275, 0.3
    // These calls succeed without a value, which reaches the test as null, while a failed one
    // would be a text with its error.
    for (std::string_view name : {"activity_start_session", "activity_push_telemetry", "activity_upsert",
                                  "activity_record_lap", "activity_end_session"})
        EXPECT_EQ(answer_of(name), nullptr) << name;

    // Stopping is not the page's call, but its windows may make it.
    EXPECT_EQ(main.invoke("plugin:activity-store|daemon_stop")["ok"], true);
    EXPECT_EQ(main.invoke("plugin:activity-store|daemon_is_running")["value"], false);
}

// Bytes cross the bridge as bytes: a minute's WAV from the page arrives at
// the maker's server (the loopback double) byte for byte, speech comes back
// to the page as a Uint8Array, and the page scheme's bridge path keeps the
// guards of every bridge message.
TEST_F(KerbwiseWindows, BytesCrossTheBridgeAsBytes) {
    std::string wav(1'920'044, '\0');
    // The page builds the same bytes from the same formula, so the recording need not pass through
    // WebDriver. The shifted term changes every 2048 bytes, giving 0 at index 0 but 1 at index
    // 2048, so a block that is lost or moved does not look like its neighbour.
    for (std::size_t i = 0; i < wav.size(); ++i)
        wav[i] = static_cast<char>((i * 7 + (i >> 11)) & 255);
    std::string speech(100'000, '\0');
    // 13 is odd, so each run of 256 bytes holds every byte value once. Zero bytes and bytes that
    // are not valid UTF-8 are among them, and treating the answer as text would damage those.
    for (std::size_t i = 0; i < speech.size(); ++i)
        speech[i] = static_cast<char>((i * 13) & 255);
    maker->reply("POST", "/api/ai/transcribe",
                 {200, R"({"text":"box this lap","language":"en","duration":60})"});
    maker->reply("POST", "/api/ai/speech", {200, speech, "audio/mpeg"});
    WebDriver& main = app().in("main");

    // A framed message is a 4-byte little-endian length, a JSON head of that length, then the raw
    // bytes, which the head lists by name and size: here one byte named "x". The forged one is
    // well formed apart from its token, so the token is what gets it refused. The speech is
    // reduced to a type check, a length and a weighted sum, sparing WebDriver the bytes
    // themselves.
    auto crossed = main.run(R"(
        const invoke = window.__KERBWISE__.invoke;
        const wav = new Uint8Array(1920044);
        for (let i = 0; i < wav.length; ++i) wav[i] = (i * 7 + (i >> 11)) & 255;
        const weighted = (bytes) => { let sum = 0; for (let i = 0; i < bytes.length; ++i) sum = (sum + bytes[i] * (i % 65521)) >>> 0; return sum; };
        // A message to the bridge path as the bridge frames it, with a token of our choice.
        const frame = (token) => {
          const head = new TextEncoder().encode(JSON.stringify({t: token, k: 'invoke', n: 'get_auth_token', a: {}, b: [['x', 1]]}));
          const body = new Uint8Array(4 + head.length + 1);
          new DataView(body.buffer).setUint32(0, head.length, true);
          body.set(head, 4);
          return body;
        };
        (async () => {
          await invoke('set_auth_token', {token: 'bytes-test'});
          const transcription = await invoke('transcribe_audio', {audioData: wav, sttProvider: 'whisper'});
          const speech = await invoke('text_to_speech', {text: 'Box this lap'});
          const forged = await fetch('kerbwise://localhost/.kerbwise/bridge', {method: 'POST', body: frame('guess')})
            .then((response) => response.text());
          const fetched = await fetch('kerbwise://localhost/.kerbwise/bridge').then(() => 'answered', () => 'refused');
          const denied = await invoke('plugin:window|set_size', {width: 10, height: 10, icon: new Uint8Array(3)})
            .then(() => 'allowed', (error) => error);
          const failed = await invoke('transcribe_audio', {audioData: new Uint8Array(0), sttProvider: 5})
            .then(() => 'answered', (error) => typeof error + ': ' + error);
          await invoke('clear_auth_token');
          done({transcription, speech: {bytes: speech instanceof Uint8Array, length: speech.length, weighted: weighted(speech)},
                forged, fetched, denied, failed});
        })();)");
    ASSERT_TRUE(crossed) << crossed.error();
    const nlohmann::json& answers = *crossed;
    EXPECT_EQ(answers["transcription"],
              nlohmann::json::parse(R"({"text":"box this lap","language":"en","duration":60.0})"));
    std::optional<kerbwise::testing::SeenRequest> upload;
    // The double also holds requests of earlier tests and of the speech call, so the upload is
    // picked by its path, and the last match wins.
    for (const auto& request : maker->requests())
        if (request.path == "/api/ai/transcribe")
            upload = request;
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->header("Authorization"), "Bearer bytes-test");
    ASSERT_EQ(upload->parts.count("file"), 1u);
    const std::string& uploaded = upload->parts.find("file")->second.content;
    EXPECT_EQ(uploaded.size(), wav.size());
    // Compared inside EXPECT_TRUE so that a mismatch prints the short message and not nearly two
    // megabytes of binary data twice.
    EXPECT_TRUE(uploaded == wav) << "the recording changed on its way";
    EXPECT_EQ(
        answers["speech"],
        (nlohmann::json{{"bytes", true}, {"length", speech.size()}, {"weighted", weighted_sum(speech)}}));
    EXPECT_EQ(answers["forged"],
              R"({"ok":false,"error":"Bridge messages are only accepted from the application's own pages"})");
    // A plain fetch is a GET without a message, and the bridge path must not answer it even for
    // the application's own page.
    EXPECT_EQ(answers["fetched"], "refused");
    // Binary arguments take another way across the bridge, and the permission check has to hold
    // there too.
    EXPECT_EQ(answers["denied"], "Command plugin:window|set_size not allowed by ACL");
    // The wrongly typed argument is named in the error, and the "string: " in front shows that the
    // page is rejected with plain text and not with an error object.
    EXPECT_EQ(answers["failed"], "string: invalid args `sttProvider` for command `transcribe_audio`: invalid "
                                 "type: integer `5`, expected a string");
}

TEST_F(KerbwiseWindows, ClosingThePopupKeepsTheAppClosingMainEndsIt) {
    WebDriver& main = app().in("main");
    // Written before any window is closed and read back at the very end, so the value has to
    // survive the exit of the process.
    ASSERT_EQ(main.run("localStorage.setItem('kerbwise-test', 'kept'); done(true);").value_or(false), true);
    unsigned long popup = app().x11_window("popup");
    // The popup starts hidden, so it is shown and waited for before it is asked to close, as a
    // user would meet it.
    ASSERT_EQ(main.invoke("plugin:window|show", {{"label", "popup"}})["ok"], true);
    ASSERT_TRUE(eventually([&] { return real().display().map_state(popup) == "IsViewable"; }));
    real().display().request_close(popup);
    EXPECT_TRUE(eventually([&] {
        // The window list is asked of the application until the popup is gone from it, so the
        // checks after this run once the close has taken effect.
        return app().in("main").invoke("plugin:window|get_all_windows")["value"] ==
               nlohmann::json::array({"main"});
    }));
    EXPECT_TRUE(app().running());
    EXPECT_EQ(app().log_count(main_closed_line), 0u);

    // Zero is the exit code of an orderly end, and the closing line counted next must have been
    // logged exactly once on the way.
    EXPECT_EQ(real().quit(), 0);
    EXPECT_EQ(app().log_count(main_closed_line), 1u);

    // Local storage written before is there after a restart.
    ASSERT_TRUE(real().start()) << app().log();
    // If the item is missing the page gives null, which fails the comparison just as an empty text
    // from a failed script does.
    EXPECT_EQ(app().in("main").run("done(localStorage.getItem('kerbwise-test'))").value_or(""), "kept");
}

} // namespace
