// The child process every test shares: what it reads back of a child's
// output, how it feeds input, and how the child's end is reported.

#include "test_support/child_process.hpp"
#include "test_support/temp_folder.hpp"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace {

using test_support::ChildOptions;
using test_support::ChildProcess;
using test_support::Output;

TEST(ChildProcess, ReadsBackWhatTheChildWritesWhereverItGoes) {
    test_support::TempFolder folder;
    struct Case {
        const char* name;
        ChildOptions options;
        std::string output; // what the test reads back
    };
    const Case cases[] = {
        {"captured: standard output only", {}, "one\ntwo\n"},
        {"log file: both streams", {.log_file = folder / "child.log"}, "one\nerror\ntwo\n"},
        {"inherited: nothing to read", {.output = Output::inherited}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same script runs in every case and writes to both streams, so only the options
        // decide what output() returns: with no options the "error" line is absent, with a log
        // file it appears between the other two.
        auto child = ChildProcess::start({"sh", "-c", "echo one; echo error >&2; echo two"}, c.options);
        ASSERT_TRUE(child) << child.error();
        EXPECT_EQ(child->wait_for_exit(std::chrono::seconds(10)), 0);
        EXPECT_EQ(child->output(), c.output);
    }
}

TEST(ChildProcess, WaitsForEachLineOnceAndGivesUpWhenTheChildEnds) {
    auto child = ChildProcess::start(
        {"sh", "-c", "echo ready; read line; echo \"got $line\"; echo ready again"}, {.input = "input\n"});
    ASSERT_TRUE(child) << child.error();
    EXPECT_EQ(child->wait_for("ready"), "ready");
    // Each wait resumes after the line the last one matched: this one passes over "got input" and
    // returns "ready again". The third finds no further match before the child ends, yet lines()
    // still holds all three.
    EXPECT_EQ(child->wait_for("ready"), "ready again");
    EXPECT_EQ(child->wait_for("ready"), std::nullopt);
    EXPECT_EQ(child->lines(), (std::vector<std::string>{"ready", "got input", "ready again"}));
}

TEST(ChildProcess, ReportsHowTheChildEnded) {
    auto exits = ChildProcess::start({"sh", "-c", "exit 3"});
    ASSERT_TRUE(exits);
    EXPECT_EQ(exits->wait_for_exit(std::chrono::seconds(10)), 3);

    // The program option names what is run, so the first argument is only the name the process
    // shows.
    auto sleeper = ChildProcess::start({"shown-as-a-simulator", "60"}, {.program = "sleep"});
    ASSERT_TRUE(sleeper) << sleeper.error();
    EXPECT_TRUE(sleeper->running());
    // A wait that times out gives nullopt and leaves the child running for the signal below.
    EXPECT_EQ(sleeper->wait_for_exit(std::chrono::milliseconds(50)), std::nullopt);
    int status = sleeper->signal_and_wait(SIGTERM);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    // signal_and_wait returns the raw wait status, while wait_for_exit reports a death by signal
    // as 128 plus its number, 143 for SIGTERM. A zero timeout is enough because the child has
    // already ended.
    EXPECT_EQ(sleeper->wait_for_exit(std::chrono::seconds(0)), 128 + SIGTERM);

    auto missing = ChildProcess::start({"/nonexistent/program"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "/nonexistent/program: No such file or directory");
}

} // namespace
