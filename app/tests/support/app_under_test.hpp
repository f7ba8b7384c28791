#pragma once
// Test support: the application under test as one object: a private X
// display with its window manager, a private home, the running program with
// its WebDriver session, and the user's pointer and keyboard. Start state can
// be seeded (local storage of the main page, the maker's server), and the
// program can be quit and started again in the same home. The daemon the page
// starts ends with the object, as does every other process started for it.
//
//   AppUnderTest real({.maker_server = double.base_url(),
//                      .local_storage = {{"norvella_auth", signed_in_text}}});
//   ASSERT_TRUE(real.ready()) << real.app().log();
//   auto bar = real.screen_point_of("main", "[data-kerbwise-drag-region]");
//   real.input().drag_by(*bar, {120, 60});
//   real.app().save_screenshot("main", "after-drag");

#include "app_home.hpp"
#include "running_app.hpp"
#include "x_display.hpp"
#include "x_input.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kerbwise::testing {

struct AppOptions {
    // The maker's server (for example a ServiceDouble's base_url()), given to
    // the program as KERBWISE_API_BASE; the built-in address when empty.
    std::string maker_server = {};
    // Entries of the main page's local storage, key -> the stored text,
    // written before the page's stores read them (the page loads once more).
    std::map<std::string, std::string> local_storage = {};
    // Further environment of the program.
    test_support::Environment environment = {};
    // Arguments after the program's own (a sign-in link, as the browser starts it).
    std::vector<std::string> arguments = {};
};

class AppUnderTest {
  public:
    // Starts everything; ready() tells whether the program runs with both
    // pages reached and seeded.
    explicit AppUnderTest(AppOptions options = {});
    ~AppUnderTest();
    AppUnderTest(const AppUnderTest&) = delete;
    AppUnderTest& operator=(const AppUnderTest&) = delete;

    bool ready() const { return m_seeded && m_app && m_app->ready(); }

    XDisplay& display() { return *m_display; }
    AppHome& home() { return *m_home; }
    RunningApp& app() { return *m_app; }
    XInput& input() { return *m_input; }

    // Writes the entries into the main page's local storage and reloads the
    // page, which then starts from them.
    bool seed_local_storage(const std::map<std::string, std::string>& entries);

    // Closes the main window as the user does and waits until the program
    // has ended; answers its exit code. Its log stays readable in app().
    std::optional<int> quit();
    // A new run of the program in the same home (after quit(), or after the
    // test ended the program itself); answers whether it is ready.
    bool start();
    // The maker's server of the runs started from now on.
    void use_maker_server(std::string base_url) { m_options.maker_server = std::move(base_url); }

    // Holds the push-to-talk keys as a driver asking a question does: until
    // the program has started its recording, then `speaking` longer, and lets
    // go. A hold of fixed length can end before a busy program has even seen
    // the press, and is then a brush of the key. Answers whether a recording
    // started.
    bool hold_to_talk(const std::string& keys,
                      std::chrono::milliseconds speaking = std::chrono::milliseconds(1000));

    // Where the centre of the first element matching the CSS selector lies
    // on the screen; none when the page has no such element.
    std::optional<ScreenPoint> screen_point_of(const std::string& label, const std::string& selector);

  private:
    void end_run();

    AppOptions m_options;
    std::unique_ptr<AppHome> m_home;
    std::unique_ptr<XDisplay> m_display;
    std::unique_ptr<XInput> m_input;
    std::unique_ptr<RunningApp> m_app;
    int m_runs = 0;
    bool m_seeded = false;
};

} // namespace kerbwise::testing
