// The single-instance channel: the lock, the hand-over frame, the server on
// the main context, and the refusal of other users.

#include "base/log.hpp"
#include "desktop/single_instance.hpp"
#include "platform/file_lock.hpp"
#include "test_support/busy_machine_budget.hpp"
#include "test_support/scoped_env.hpp"
#include "test_support/temp_folder.hpp"

#include <atomic>
#include <cstring>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using desktop::Handover;
using test_support::ScopedEnv;
using test_support::TempFolder;

// Runs the main context until `done` or the time is up.
template <class Done>
bool pump_until(Done done, std::chrono::milliseconds timeout = test_support::busy_machine_budget) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done() && std::chrono::steady_clock::now() < deadline)
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(500);
    return done();
}

TEST(Handover, FrameRoundTripsAndBadFramesAreRefused) {
    Handover handover{{"/usr/bin/kerbwise", "norvella://auth/callback?token=x", "ü"}, "/home/driver"};
    auto frame = desktop::encode_handover(handover);
    ASSERT_GT(frame.size(), 4u);
    std::uint32_t size = frame[0] | frame[1] << 8 | frame[2] << 16 | std::uint32_t(frame[3]) << 24;
    EXPECT_EQ(size, frame.size() - 4);
    auto decoded =
        desktop::decode_handover(std::string_view(reinterpret_cast<const char*>(frame.data()) + 4, size));
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->argv, handover.argv);
    EXPECT_EQ(decoded->cwd, handover.cwd);
    for (std::string_view bad : {"", "{}", R"({"argv":"x","cwd":"/"})", R"({"argv":[1],"cwd":"/"})",
                                 R"({"argv":[],"cwd":"/","cwd":"/"})", "[[]"})
        EXPECT_FALSE(desktop::decode_handover(bad)) << bad;
}

TEST(SingleInstance, FolderIsPrivateAndTheLockIsExclusive) {
    TempFolder runtime;
    ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().string());
    auto dir = desktop::single_instance_dir("com.example.test");
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_EQ(*dir, runtime.path() / "com.example.test");
    struct stat info{};
    ASSERT_EQ(::stat(dir->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    std::optional<platform::FileLock> first;
    if (auto taken = platform::FileLock::try_acquire(*dir / "instance.lock"))
        first = std::move(*taken);
    ASSERT_TRUE(first);
    // A second open file description, as a second process would have.
    auto second = platform::FileLock::try_acquire(*dir / "instance.lock");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().refusal, platform::FileLock::Refusal::HeldElsewhere);
    first.reset();
    EXPECT_TRUE(platform::FileLock::try_acquire(*dir / "instance.lock"));
}

TEST(SingleInstance, HandsOverAndWaitsForTheCallback) {
    TempFolder runtime;
    auto socket = runtime.path() / "instance.sock";
    std::vector<Handover> received;
    auto server =
        desktop::HandoverServer::start(socket, [&](Handover h) { received.push_back(std::move(h)); });
    ASSERT_TRUE(server) << server.error();
    struct stat info{};
    ASSERT_EQ(::stat(socket.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    std::expected<void, std::string> handed = std::unexpected(std::string("not yet"));
    std::atomic<bool> finished{false};
    std::thread second([&] {
        handed = desktop::hand_over(socket, {{"kerbwise", "norvella://a"}, "/tmp"}, std::chrono::seconds(10));
        finished = true;
    });
    ASSERT_TRUE(pump_until([&] { return finished.load(); }));
    second.join();
    EXPECT_TRUE(handed) << handed.error();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].argv, (std::vector<std::string>{"kerbwise", "norvella://a"}));
    EXPECT_EQ(received[0].cwd, "/tmp");
}

// The connection of a hand-over is removed from the loop a moment after it
// was handled; a server that ends first (the program quits right after a
// second start) leaves nothing behind for the loop to run.
TEST(SingleInstance, AServerThatEndsRightAfterAHandOverLeavesNothingToRun) {
    TempFolder runtime;
    auto socket = runtime.path() / "instance.sock";
    int received = 0;
    auto server = desktop::HandoverServer::start(socket, [&](Handover) { ++received; });
    ASSERT_TRUE(server) << server.error();
    std::atomic<bool> finished{false};
    std::thread second([&] {
        (void)desktop::hand_over(socket, {{"kerbwise"}, "/tmp"}, test_support::busy_machine_budget);
        finished = true;
    });
    // Stopped in the very turn that handled it: the removal still waits.
    EXPECT_TRUE(pump_until([&] { return received == 1; }));
    server->reset();
    EXPECT_TRUE(pump_until([&] { return finished.load(); }));
    second.join();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

TEST(SingleInstance, NoRunningInstanceIsAnError) {
    TempFolder runtime;
    auto handed = desktop::hand_over(runtime.path() / "instance.sock", {{"kerbwise"}, "/"},
                                     std::chrono::milliseconds(50));
    EXPECT_FALSE(handed);
}

// A running instance whose loop is stuck accepts nothing (the connection
// waits in the socket's backlog) and answers nothing: the second start gives
// up at its deadline and says so.
TEST(SingleInstance, AStuckRunningInstanceIsGivenUpOnAtTheDeadline) {
    TempFolder runtime;
    auto socket = runtime.path() / "instance.sock";
    auto server = desktop::HandoverServer::start(socket, [](Handover) {});
    ASSERT_TRUE(server) << server.error();
    // The main context is never run: nothing is accepted, read or answered.
    auto handed =
        desktop::hand_over(socket, {{"kerbwise", "norvella://a"}, "/"}, std::chrono::milliseconds(300));
    ASSERT_FALSE(handed);
    EXPECT_EQ(handed.error(), "the running instance did not answer within 300 ms");

    // A hand-over too large for the socket's buffers is bounded the same way.
    std::vector<std::string> argv{"kerbwise", std::string(900'000, 'x')};
    auto large = desktop::hand_over(socket, {argv, "/"}, std::chrono::milliseconds(300));
    ASSERT_FALSE(large);
    EXPECT_EQ(large.error(), "the running instance did not answer within 300 ms");
}

TEST(SingleInstance, RefusesConnectionsOfOtherUsers) {
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    TempFolder runtime;
    auto socket = runtime.path() / "instance.sock";
    int callbacks = 0;
    base::log::Capture capture("desktop::single_instance=warn");
    auto server = desktop::HandoverServer::start(socket, [&](Handover) { ++callbacks; });
    ASSERT_TRUE(server);
    // Open the folder and socket to everyone, so that only the uid check
    // stands in the way (the temporary folder's parent is world-searchable).
    ::chmod(runtime.path().c_str(), 0777);
    ::chmod(socket.c_str(), 0777);

    // Everything the child needs is made before the fork: other threads of
    // this process may hold locks the child would wait on for ever.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
    auto frame = desktop::encode_handover({{"kerbwise", "norvella://forged"}, "/"});
    pid_t child = ::fork();
    if (child == 0) {
        if (::setegid(65534) != 0 || ::seteuid(65534) != 0)
            ::_exit(3);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            ::_exit(4);
        (void)::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        char answer = 0;
        ::_exit(::recv(fd, &answer, 1, 0) == 1 ? 1 : 0); // 0: refused without an answer
    }
    int status = -1;
    bool ended = false;
    ASSERT_TRUE(pump_until([&] { return ended || (ended = ::waitpid(child, &status, WNOHANG) == child); }));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(callbacks, 0);
    EXPECT_TRUE(capture.contains(base::log::Level::Warn, "desktop::single_instance",
                                 "Refused a single-instance connection from uid 65534"));
}

} // namespace
