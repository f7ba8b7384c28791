// Start-up, the single-instance lock, interrupts and the exit codes.

#include "telvane_fixture.hpp"

#include <fstream>

namespace {

namespace fs = std::filesystem;
using telvane::testing::ready_line;
using telvane::testing::TelvaneTest;
using test_support::ChildProcess;
using Lines = std::vector<std::string>;

bool contains(const Lines& lines, std::string_view line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(TelvaneTest, StartsHoldsTheLockAndStopsOnAnInterrupt) {
    // Returns only after the ready line was read, so the lock and the socket can be checked at
    // once.
    auto daemon = running_telvane();
    EXPECT_TRUE(lock_is_held());
    auto client = connect();
    EXPECT_EQ(client.request(R"({"type":"Ping"})"), R"({"type":"Pong"})");

    EXPECT_EQ(stop(daemon), 0);
    const Lines expected = {
        "Telvane v0.2.0",
        "Acquired daemon lock at \"" + lock_path().string() + "\"",
        "IPC server listening on: " + socket_path().string(),
        "Starting activity detection loop",
        "Daemon started successfully",
        "Database: " + db_path().string(),
        "Waiting for simulator connection...",
        "Received request: Ping",
        "Shutdown signal received",
        "Shutting down...",
        "Detection loop stopped",
        "Daemon stopped",
    };
    // lines() keeps what wait_for has already passed, so this is the whole log from the first
    // line, with level and target cut off.
    Lines seen = messages(daemon);
    // The loop's first line and the two lines of the main body race each other.
    std::erase(seen, "Starting activity detection loop");
    // Logged only when the accept loop sees the flag before it is stopped
    // mid-wait: it may, when the last accepted client was dealt with late.
    std::erase(seen, "IPC server stopped");
    // The racing line is taken out of both lists so that the rest can be compared in exact order;
    // its presence is checked on its own below.
    Lines wanted = expected;
    std::erase(wanted, "Starting activity detection loop");
    EXPECT_EQ(seen, wanted) << joined(daemon.lines());
    EXPECT_TRUE(contains(messages(daemon), "Starting activity detection loop"));

    EXPECT_FALSE(lock_is_held());
    // file_size throws for a missing file, so this also checks that the lock file stays behind,
    // empty, while the socket is removed.
    EXPECT_EQ(fs::file_size(lock_path()), 0u);
    EXPECT_FALSE(fs::exists(socket_path()));
    // A lock file left behind does not block the next start.
    auto next = running_telvane();
    EXPECT_EQ(stop(next, SIGTERM), 0);
    EXPECT_EQ(fs::file_size(lock_path()), 0u);
}

TEST_F(TelvaneTest, WithoutARuntimeFolderTheSocketLivesInAPrivateDataFolder) {
    ::unsetenv("XDG_RUNTIME_DIR");
    // Without the variable the daemon uses this folder under its data folder. The fixture's
    // ScopedEnv objects restore the environment at tear-down, so the test may change it freely.
    fs::path folder = orbel() / "run";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::all); // widened by someone: made private again
    auto daemon = running_telvane();
    EXPECT_TRUE(contains(messages(daemon), "IPC server listening on: " + (folder / "orbel-telvane").string()))
        << joined(daemon.lines());
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(folder / "orbel-telvane").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    // The fixture's connect() looks in the runtime folder, where this daemon has no socket, so the
    // client is given the path directly.
    auto client = pipe_client::PipeClient::connect(folder / "orbel-telvane");
    ASSERT_TRUE(client) << client.error();
    EXPECT_EQ(client->request(R"({"type":"Ping"})"), R"({"type":"Pong"})");
    EXPECT_EQ(stop(daemon), 0);
}

TEST_F(TelvaneTest, ASecondCopyExitsWithoutTouchingTheFirst) {
    auto first = running_telvane();
    // Not running_telvane(): the second copy exits before it would log the ready line.
    auto second = start_telvane();
    // Signal 0 lets the copy end by itself. Finding the lock held counts as a normal exit, code 0.
    EXPECT_EQ(stop(second, 0), 0);
    EXPECT_EQ(messages(second),
              (Lines{"Telvane v0.2.0",
                     "Another daemon instance is running (lock held): Resource temporarily unavailable",
                     "Exiting - another instance is running"}))
        << joined(second.lines());
    auto client = connect();
    EXPECT_EQ(client.request(R"({"type":"Ping"})"), R"({"type":"Pong"})");
    EXPECT_EQ(stop(first), 0);
}

TEST_F(TelvaneTest, EachSignalIsLoggedAndTheShutdownRunsOnce) {
    auto daemon = running_telvane();
    ::kill(daemon.pid(), SIGINT);
    ::kill(daemon.pid(), SIGTERM);
    // Three different signals are used because a second pending signal of the same number would
    // merge with the first. At least two must be logged, which leaves room for one that comes too
    // late, but the shutdown itself must run exactly once.
    EXPECT_EQ(stop(daemon, SIGHUP), 0);
    Lines lines = messages(daemon);
    EXPECT_GE(std::count(lines.begin(), lines.end(), "Shutdown signal received"), 2)
        << joined(daemon.lines());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Shutting down..."), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Daemon stopped"), 1);
}

TEST_F(TelvaneTest, AStoreThatCannotOpenEndsWithOne) {
    // This creates the parent data folder too, so only opening the database fails.
    fs::create_directories(db_path()); // a folder where the database file belongs
    auto daemon = start_telvane();
    // A store failure exits with 1, unlike the two lock failures, which exit with 0.
    EXPECT_EQ(stop(daemon, 0), 1);
    Lines lines = messages(daemon);
    ASSERT_EQ(lines.size(), 3u) << joined(daemon.lines());
    EXPECT_TRUE(lines[2].starts_with("Failed to initialize activity store: Database error: ")) << lines[2];
    EXPECT_FALSE(lock_is_held());
}

TEST_F(TelvaneTest, ALockFileThatCannotBeOpenedIsReportedAsSuch) {
    fs::create_directories(lock_path()); // a folder cannot be opened for writing
    auto daemon = start_telvane();
    EXPECT_EQ(stop(daemon, 0), 0);
    EXPECT_EQ(messages(daemon),
              (Lines{"Telvane v0.2.0",
                     "Failed to open daemon lock file \"" + lock_path().string() + "\": Is a directory",
                     "Exiting - the daemon lock is unavailable"}))
        << joined(daemon.lines());
}

// Colour goes to a terminal only: a log file or a pipe gets the lines
// without escape codes.
TEST_F(TelvaneTest, ColourOnATerminalUnlessNoColorHoldsAValue) {
    enum class Output { Pipe, Terminal };
    struct Case {
        std::optional<std::string> no_color;
        Output output;
        bool colour;
    };
    // An empty NO_COLOR counts the same as an unset one: on a terminal both give colour, and only
    // "1" turns it off. A pipe gets none in any case.
    const Case cases[] = {
        {"", Output::Terminal, true}, {std::nullopt, Output::Terminal, true}, {"1", Output::Terminal, false},
        {"", Output::Pipe, false},    {std::nullopt, Output::Pipe, false},    {"1", Output::Pipe, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.no_color.value_or("(unset)") + (c.output == Output::Terminal ? " terminal" : " pipe"));
        // The fixture has set NO_COLOR to 1, so each case must replace or remove it before the
        // daemon starts and inherits it.
        if (c.no_color)
            ::setenv("NO_COLOR", c.no_color->c_str(), 1);
        else
            ::unsetenv("NO_COLOR");
        std::string output;
        if (c.output == Output::Pipe) {
            auto daemon = running_telvane();
            EXPECT_EQ(stop(daemon), 0);
            output = joined(daemon.lines());
        } else {
            // script(1) gives the daemon a terminal of its own and copies
            // what it writes there; the daemon is interrupted once started.
            std::string command = "timeout --preserve-status -s INT 5 " + std::string(TELVANE_PATH);
            // timeout sends the interrupt after 5 seconds, and its --preserve-status returns the
            // daemon's own exit code instead of 124; script's -e passes that code on. The 0
            // expected below is therefore the daemon's clean shutdown. The typescript goes to
            // /dev/null, as the output is read from script's standard output.
            auto daemon = ChildProcess::start({"script", "-q", "-e", "-c", command, "/dev/null"});
            ASSERT_TRUE(daemon) << daemon.error();
            EXPECT_TRUE(daemon->wait_for(ready_line)) << joined(daemon->lines());
            EXPECT_EQ(daemon->wait_for_exit(std::chrono::seconds(60)), 0) << joined(daemon->lines());
            output = joined(daemon->lines());
        }
        // Without this check an empty output would pass the cases that expect no colour.
        EXPECT_NE(output.find("Telvane v"), std::string::npos) << output;
        EXPECT_EQ(output.find("\x1b[") != std::string::npos, c.colour) << output;
    }
}

TEST_F(TelvaneTest, TheLogFilterComesFromTheEnvironment) {
    ::setenv("KERBWISE_LOG", "warn,telvane=info,not a directive", 1);
    // The filter holds an entry that is no directive, and the daemon must start all the same with
    // the others in force: telvane logs from info up, other targets from warn up.
    auto daemon = running_telvane();
    auto client = connect();
    EXPECT_EQ(client.request(R"({"type":"Ping"})"), R"({"type":"Pong"})");
    EXPECT_EQ(stop(daemon), 0);
    Lines lines = messages(daemon);
    // The request was answered above, so the missing line is the filter's doing.
    EXPECT_FALSE(contains(lines, "Received request: Ping")) << joined(daemon.lines()); // debug is off
    EXPECT_TRUE(contains(lines, "Daemon stopped"));
    EXPECT_TRUE(messages(daemon, "activity_store::store").empty()); // below warn
}

} // namespace
