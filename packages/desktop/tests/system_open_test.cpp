// Opening an address with the opener on the search path, as the program
// does for Sign In and for the links the driver follows: the opener's
// failure within the wait is the answer, and one still running at its end has
// handed the address over.

#include "desktop/system_open.hpp"
#include "test_support/scoped_env.hpp"
#include "test_support/temp_folder.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <glib.h>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the window thread's main loop until the open has answered.
std::optional<desktop::OpenResult> open_and_wait(const std::string& address, std::chrono::milliseconds wait) {
    std::optional<desktop::OpenResult> answer;
    desktop::open_with_system(address, [&](desktop::OpenResult opened) { answer = std::move(opened); }, wait);
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!answer && std::chrono::steady_clock::now() < deadline)
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(5ms);
    return answer;
}

TEST(SystemOpen, AnswersTheOpenersFailureWithinTheWait) {
    struct Case {
        std::string name;
        std::optional<std::string> opener; // the script's body; no xdg-open at all when absent
        std::chrono::milliseconds wait;
        std::optional<std::string> failure;
    };
    // Openers that end are waited for however busy the machine is.
    constexpr auto ending = 60s;
    const std::string shown = R"(Could not open "https://example.com/launch/desktop": )";
    const std::vector<Case> cases = {
        {"notes the address and ends", "printf '%s' \"$1\" > \"$(dirname \"$0\")/opened\"", ending,
         std::nullopt},
        {"finds no browser", "exit 3", ending, shown + "xdg-open ended with exit status 3"},
        {"is killed", "kill -9 $$", ending, shown + "xdg-open was ended by signal 9"},
        {"still runs when the wait is over", "sleep 3", 300ms, std::nullopt},
        {"is not there", std::nullopt, ending, shown + "Failed to execute child process"},
    };
    const std::string address = "https://example.com/launch/desktop?returnTo=norvella%3A%2F%2Fauth";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TempFolder folder;
        if (c.opener) {
            std::ofstream(folder.path() / "xdg-open") << "#!/bin/sh\nPATH=/usr/bin:/bin\n"
                                                      << *c.opener << "\n";
            fs::permissions(folder.path() / "xdg-open", fs::perms::owner_all);
        }
        // The folder alone: the system's own xdg-open is never the one started.
        test_support::ScopedEnv path("PATH", folder.path().string());
        auto answer = open_and_wait(address, c.wait);
        ASSERT_TRUE(answer) << "no answer";
        if (!c.failure) {
            EXPECT_TRUE(*answer) << answer->error();
        } else {
            ASSERT_FALSE(*answer);
            EXPECT_TRUE(answer->error().starts_with(*c.failure)) << answer->error();
            EXPECT_EQ(answer->error().find("returnTo"), std::string::npos) << "the query is not shown";
        }
        if (std::ifstream noted{folder.path() / "opened"}) {
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(noted), {}), address);
        }
    }
}

} // namespace
