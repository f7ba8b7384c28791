/*
 * Starts and ends runs of the program in one home and on one X display, and drives its pages by
 * script and by key presses. Home, display and input last as long as the object, while each
 * start() replaces the running program. Both start() and the destructor go through end_run(),
 * which stops the daemon while the home and display it is identified by still exist.
 */
#include "app_under_test.hpp"

#include "leftover_daemons.hpp"
#include "test_artifacts.hpp"
#include "test_support/eventually.hpp"

#include <thread>

namespace kerbwise::testing {

AppUnderTest::AppUnderTest(AppOptions options)
    : m_options(std::move(options)), m_home(std::make_unique<AppHome>()),
      m_display(std::make_unique<XDisplay>(artifact_folder())),
      m_input(std::make_unique<XInput>(*m_display)) {
    // On either failure m_seeded stays false, and so does ready().
    if (!m_display->ready() || !start())
        return;
    m_seeded = m_options.local_storage.empty() || seed_local_storage(m_options.local_storage);
}

// The program ends first, because end_run() still needs the home and the display's name; the input
// goes before the display it was made from.
AppUnderTest::~AppUnderTest() {
    end_run();
    m_input.reset();
    m_display.reset();
    m_home.reset();
}

bool AppUnderTest::start() {
    end_run();
    test_support::Environment env = m_home->environment(m_display->name());
    if (!m_options.maker_server.empty())
        env["KERBWISE_API_BASE"] = m_options.maker_server;
    // Applied last, so a test's own entry replaces the home's value and the maker's server alike.
    for (const auto& [name, value] : m_options.environment)
        env[name] = value;
    m_app = std::make_unique<RunningApp>(env, *m_display, artifact_folder(),
                                         "run-" + std::to_string(++m_runs), m_options.arguments);
    return m_app->ready();
}

std::optional<int> AppUnderTest::quit() {
    if (!m_app || !m_app->running())
        return std::nullopt;
    // m_app is kept after the exit, so the daemon is left to the next end_run().
    m_display->request_close(m_app->x11_window("main"));
    return m_app->wait_for_exit(test_support::busy_machine_budget);
}

bool AppUnderTest::seed_local_storage(const std::map<std::string, std::string>& entries) {
    auto written = m_app->in("main").run(R"(
        for (const [key, value] of Object.entries(arguments[0])) localStorage.setItem(key, value);
        done(true);)",
                                         {entries});
    // The reload waits for the script's answer, so the page cannot start from entries not yet
    // written.
    return written && *written == true && m_app->reload("main");
}

bool AppUnderTest::hold_to_talk(const std::string& keys, std::chrono::milliseconds speaking) {
    constexpr std::string_view started = "Recording started";
    // Counted rather than searched for, because an earlier hold leaves the same line: with 2
    // before, only a third one tells of this recording.
    std::size_t before = m_app->log_count(started);
    bool recording = m_input->key_down(keys) &&
                     test_support::eventually([&] { return m_app->log_count(started) > before; });
    if (recording)
        std::this_thread::sleep_for(speaking);
    // The release stands first so that it also happens when no recording began; swapped, the
    // operands would leave the keys held down.
    return m_input->key_up(keys) && recording;
}

std::optional<ScreenPoint> AppUnderTest::screen_point_of(const std::string& label,
                                                         const std::string& selector) {
    auto origin = m_display->window_origin(m_app->x11_window(label));
    auto centre = m_app->in(label).run(R"(
        const element = document.querySelector(arguments[0]);
        if (!element) return done(null);
        const box = element.getBoundingClientRect();
        done({x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2)});)",
                                       {selector});
    // A selector without a match answers null, which is a valid answer but no object.
    if (!origin || !centre || !centre->is_object())
        return std::nullopt;
    // The view fills the window's own area at a scale of 1 (Xvfb).
    return ScreenPoint{origin->x + (*centre)["x"].get<int>(), origin->y + (*centre)["y"].get<int>()};
}

void AppUnderTest::end_run() {
    if (!m_app)
        return;
    // The page started the daemon, which outlives the program: stopped
    // through the program while it runs, and by its environment otherwise.
    if (m_app->ready() && m_app->running())
        m_app->in("main").invoke("plugin:activity-store|daemon_stop");
    // The program goes before its daemons are ended, so that its page cannot start another one in
    // between.
    m_app.reset();
    end_daemons_with("KERBWISE_SHM_PREFIX=" + m_home->environment(m_display->name())["KERBWISE_SHM_PREFIX"]);
}

} // namespace kerbwise::testing
