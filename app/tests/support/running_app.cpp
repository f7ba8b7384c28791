#include "running_app.hpp"

#include "test_artifacts.hpp"
#include "test_support/eventually.hpp"
#include "test_support/loopback_port.hpp"

namespace kerbwise::testing {

using test_support::ChildProcess;
using test_support::eventually;

// The program's start to both pages in use: under two seconds on a quiet
// machine, but a sanitized build on a machine whose every core is busy has
// taken well over a minute.
constexpr std::chrono::seconds start_budget(180);

RunningApp::RunningApp(const test_support::Environment& env, const XDisplay& display,
                       const std::filesystem::path& log_folder, const std::string& name,
                       const std::vector<std::string>& arguments)
    : m_display(display) {
    int inspector = test_support::free_port();
    test_support::Environment program_env = env;
    program_env["WEBKIT_INSPECTOR_SERVER"] = "127.0.0.1:" + std::to_string(inspector);
    std::filesystem::path program = KERBWISE_PROGRAM;
    std::vector<std::string> argv{program.string(), "--automation"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    if (auto started = ChildProcess::start(argv, {.environment = program_env,
                                                  .working_folder = program.parent_path(),
                                                  .log_file = log_folder / (name + ".log")}))
        m_program.emplace(std::move(*started));
    bool pages = eventually(
        [&] {
            std::string text = log();
            return text.find("Page of window main is ready") != std::string::npos &&
                   text.find("Page of window popup is ready") != std::string::npos;
        },
        start_budget);
    if (!pages || !eventually([&] { return test_support::accepts_connections(inspector); }))
        return;
    int driver_port = test_support::free_port();
    if (auto driver =
            ChildProcess::start({"WebKitWebDriver", "--port=" + std::to_string(driver_port),
                                 "--target=127.0.0.1:" + std::to_string(inspector)},
                                {.environment = env, .log_file = log_folder / (name + "-webdriver.log")}))
        m_driver_process.emplace(std::move(*driver));
    m_driver = std::make_unique<WebDriver>(driver_port);
    if (!eventually([&] { return m_driver->ready(); }) || !m_driver->start_session())
        return;
    for (const auto& handle : m_driver->window_handles()) {
        m_driver->switch_to(handle);
        auto label = m_driver->run("done(window.__KERBWISE__ ? window.__KERBWISE__.label : null)");
        if (label && label->is_string())
            m_handles[label->get<std::string>()] = handle;
    }
    if (m_handles.contains("main"))
        wait_until_main_page_in_use();
}

// The main page is in use once its root view has left the loading screen:
// its services run and a screen is shown.
bool RunningApp::wait_until_main_page_in_use() {
    return eventually(
        [&] {
            auto view =
                in("main").run("done(document.querySelector('[data-shell=main]')?.dataset.view ?? null)");
            return view && view->is_string() && *view != "loading";
        },
        start_budget);
}

RunningApp::~RunningApp() {
    // The session goes before the program, so the driver does not wait for a
    // program that is gone; the program is ended by the ChildProcess.
    m_driver.reset();
    m_driver_process.reset();
    m_program.reset();
}

std::size_t RunningApp::log_count(std::string_view text) const {
    std::string all = log();
    std::size_t found = 0;
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
        ++found;
    return found;
}

bool RunningApp::log_shows(std::string_view text, std::chrono::milliseconds within) const {
    return eventually([&] { return log().find(text) != std::string::npos; }, within);
}

WebDriver& RunningApp::in(const std::string& label) {
    m_driver->switch_to(m_handles.at(label));
    return *m_driver;
}

unsigned long RunningApp::x11_window(const std::string& label) const {
    std::string text = log();
    std::string marker = "Created window " + label + " (X11 window ";
    auto at = text.find(marker);
    return at == std::string::npos ? 0 : std::stoul(text.substr(at + marker.size()), nullptr, 16);
}

bool RunningApp::reload(const std::string& label) {
    WebDriver& driver = in(label);
    if (!driver.refresh())
        return false;
    return label != "main" || wait_until_main_page_in_use();
}

std::vector<std::string> RunningApp::take_policy_refusals() {
    // A refusal reaches the page as an event a task later, and its report
    // comes to the program ahead of any message the page sends after it: one
    // round trip through each page's bridge, a task later, brings them all.
    for (const auto& [label, handle] : m_handles)
        if (m_driver->switch_to(handle)) // a closed window has nothing to bring
            m_driver->run("setTimeout(() => window.__KERBWISE__.invoke('plugin:window|title')"
                          ".then(() => done(true), () => done(true)), 0);");
    constexpr std::string_view marker = "Content-security policy of window ";
    std::string text = log();
    std::vector<std::string> refusals;
    for (auto at = text.find(marker, m_refusals_read); at != std::string::npos;
         at = text.find(marker, at + 1))
        refusals.push_back(text.substr(at, text.find('\n', at) - at));
    m_refusals_read = text.size();
    return refusals;
}

std::expected<std::filesystem::path, std::string> RunningApp::save_screenshot(const std::string& label,
                                                                              const std::string& name) {
    WebDriver& driver = in(label);
    // What the page last changed is on screen two frames later; a snapshot
    // taken at once after a load can still be the empty first frame.
    if (auto painted = driver.run("requestAnimationFrame(() => requestAnimationFrame(() => done(true)));");
        !painted)
        return std::unexpected(painted.error());
    // The screen, not WebDriver's screenshot: a page painted without
    // accelerated compositing never answers WebKit's snapshot request.
    auto image = m_display.window_image(x11_window(label));
    if (!image)
        return std::unexpected("window " + label + " is not shown");
    return save_artifact(name + ".png", image->png());
}

} // namespace kerbwise::testing
