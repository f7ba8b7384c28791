#pragma once
// Test support: one run of the kerbwise program as the driver would have it
// (both windows, the embedded pages), started with --automation so that a
// WebDriver session (WebKitWebDriver, attached to the program's inspector
// port) reaches both pages by window label. The pages' bridge logs whatever
// their content-security policy refuses, from the first moment of a page
// on; those lines are the refusals a test checks.

#include "test_support/child_process.hpp"
#include "webdriver.hpp"
#include "x_display.hpp"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kerbwise::testing {

class RunningApp {
  public:
    // Starts the program in its own folder (where a development build finds
    // the daemon of its build tree, wherever the test runs from) with that
    // environment, its log at <log_folder>/<name>.log, and waits until both
    // pages have loaded and the session reaches them, then until the main
    // page is in use. ready() tells whether the pages were reached. The
    // display is the one the program shows its windows on; the arguments
    // follow the program's own.
    RunningApp(const test_support::Environment& env, const XDisplay& display,
               const std::filesystem::path& log_folder, const std::string& name,
               const std::vector<std::string>& arguments = {});
    ~RunningApp();
    RunningApp(const RunningApp&) = delete;
    RunningApp& operator=(const RunningApp&) = delete;

    bool ready() const { return m_handles.contains("main") && m_handles.contains("popup"); }

    // The program's standard output and error so far (its log lines).
    std::string log() const { return m_program ? m_program->output() : std::string(); }
    // How often the log shows the text so far.
    std::size_t log_count(std::string_view text) const;
    // Whether the log shows the text (now, or within the time).
    bool log_shows(std::string_view text, std::chrono::milliseconds within = std::chrono::seconds(60)) const;
    bool running() { return m_program && m_program->running(); }
    pid_t pid() const { return m_program ? m_program->pid() : 0; }
    std::optional<int> wait_for_exit(std::chrono::milliseconds timeout) {
        return m_program ? m_program->wait_for_exit(timeout) : std::nullopt;
    }

    // The session, switched to the window of that label ("main", "popup").
    WebDriver& in(const std::string& label);
    // The window's X11 id, from the log line "Created window <label> (X11
    // window 0x…)"; 0 when there is none.
    unsigned long x11_window(const std::string& label) const;

    // Reloads the window's page and waits until it has loaded (the main
    // page: until it is in use); its stores then start from local storage.
    bool reload(const std::string& label);
    // The log lines of the pages' policy refusals since the last call
    // ("Content-security policy of window main refused connect-src ..."),
    // after every refusal the pages have already made has reached the log.
    std::vector<std::string> take_policy_refusals();
    // Saves what the screen shows of the window as test artifact <name>.png
    // (the window must be shown); answers the file.
    std::expected<std::filesystem::path, std::string> save_screenshot(const std::string& label,
                                                                      const std::string& name);

  private:
    bool wait_until_main_page_in_use();

    const XDisplay& m_display;
    std::optional<test_support::ChildProcess> m_program;
    std::optional<test_support::ChildProcess> m_driver_process;
    std::unique_ptr<WebDriver> m_driver;
    std::map<std::string, std::string> m_handles; // window label -> WebDriver window handle
    std::size_t m_refusals_read = 0;              // of the log, in bytes
};

} // namespace kerbwise::testing
