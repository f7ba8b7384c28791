// Arguments taken out of a command line laid out as the system lays out a
// program's: the rest moved together, nothing of the hidden ones left.

#include "platform/command_line.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The cases hide the last argument, one in the middle, two in a row, and none.
TEST(HideArguments, TheOthersMoveTogetherAndNothingOfTheHiddenStays) {
    struct Case {
        std::vector<std::string> arguments;
        std::vector<std::string> shown;
    };
    const std::string link = "norvella://auth/callback?cdToken=one-time";
    const std::vector<Case> cases = {
        {{"kerbwise", link}, {"kerbwise"}},
        {{"kerbwise", link, "--automation"}, {"kerbwise", "--automation"}},
        {{"kerbwise", link, link + "2", "x"}, {"kerbwise", "x"}},
        {{"kerbwise", "--automation"}, {"kerbwise", "--automation"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.size());
        // One block with each argument ended by its NUL, so hide_arguments() takes the path that
        // moves the rest together; separate strings would only be cleared in place.
        std::string memory;
        for (const auto& argument : c.arguments)
            memory += argument + '\0';
        std::vector<char*> argv;
        // Each argument starts one past the previous NUL. The block ends in a NUL, so the last
        // step gives its size and ends the loop.
        for (std::size_t at = 0; at < memory.size(); at = memory.find('\0', at) + 1)
            argv.push_back(memory.data() + at);
        const std::size_t size = memory.size();

        platform::hide_arguments(static_cast<int>(argv.size()), argv.data(), [](std::string_view argument) {
            return argument.starts_with("norvella://");
        });
        std::string expected;
        for (const auto& argument : c.shown)
            expected += argument + '\0';
        // In the second case 22 of 64 bytes stay in use and the link's 42 must read as zero at the
        // end.
        expected.resize(size, '\0');
        EXPECT_EQ(memory, expected);
        // Pointers past the shown arguments must still be readable, as empty strings.
        for (std::size_t i = 0; i < argv.size(); ++i)
            EXPECT_EQ(argv[i], i < c.shown.size() ? c.shown[i] : std::string()) << i;
    }
}

} // namespace
