// The socket: frames and their limit, broken and pipelined frames, several
// clients at once, and who may connect.

#include "activity_store/ipc/frame.hpp"
#include "telvane_fixture.hpp"

#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
using activity_store::ipc::encode_frame;
using activity_store::ipc::max_request_size;
using telvane::testing::TelvaneTest;

constexpr std::string_view ping = R"({"type":"Ping"})";
constexpr std::string_view pong = R"({"type":"Pong"})";

// Four length bytes announcing a body that never comes.
std::string length_bytes(std::uint32_t length) {
    return {static_cast<char>(length & 0xFF), static_cast<char>((length >> 8) & 0xFF),
            static_cast<char>((length >> 16) & 0xFF), static_cast<char>(length >> 24)};
}

class SocketTest : public TelvaneTest {
  protected:
    void SetUp() override {
        TelvaneTest::SetUp();
        m_daemon.emplace(running_telvane());
    }
    void TearDown() override {
        if (m_daemon) {
            EXPECT_EQ(stop(*m_daemon), 0);
        }
        m_daemon.reset();
        TelvaneTest::TearDown();
    }

    test_support::ChildProcess& daemon() { return *m_daemon; }

    // The daemon logged `line`, waiting for it a while.
    bool logged(std::string_view line) {
        return daemon().wait_for(line, std::chrono::seconds(10)).has_value();
    }

  private:
    std::optional<test_support::ChildProcess> m_daemon;
};

TEST_F(SocketTest, TheLengthLimitItselfIsAcceptedOneMoreIsNot) {
    auto client = connect();
    // A body of exactly the limit is read whole (blanks only: an empty text).
    ASSERT_TRUE(client.send(std::string(max_request_size, ' ')));
    auto answer = client.receive(std::chrono::seconds(30));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(answer->starts_with(
        R"({"type":"Error","payload":{"message":"EOF while parsing a value at line 1 column )"))
        << *answer;
    EXPECT_EQ(client.request(ping), pong);

    auto oversized = connect();
    ASSERT_TRUE(oversized.send_raw(length_bytes(max_request_size + 1)));
    EXPECT_EQ(oversized.receive(), std::unexpected(std::string("connection closed")));
    EXPECT_TRUE(logged("ERROR telvane: Message too large: 16777217 bytes"));
}

TEST_F(SocketTest, BadBodiesAreAnsweredAndTheConnectionStays) {
    auto client = connect();
    EXPECT_EQ(client.request(""),
              R"({"type":"Error","payload":{"message":"EOF while parsing a value at line 1 column 0"}})");
    EXPECT_EQ(client.request(R"({"type":"GetSession"})"),
              R"({"type":"Error","payload":{"message":"missing field `payload` at line 1 column 21"}})");
    EXPECT_TRUE(
        logged("ERROR telvane: Failed to parse request: missing field `payload` at line 1 column 21"));
    EXPECT_EQ(client.request(ping), pong);
}

TEST_F(SocketTest, ConnectionsThatEndHalfWayDispatchNothing) {
    {
        auto client = connect();
        ASSERT_TRUE(client.send_raw(encode_frame(ping).substr(0, 2)));
    }
    EXPECT_TRUE(logged("DEBUG telvane: Client disconnected"));
    {
        auto client = connect();
        ASSERT_TRUE(client.send_raw(encode_frame(ping).substr(0, 9)));
    }
    EXPECT_TRUE(logged("DEBUG telvane: Client disconnected while reading body"));
    {
        // The client is gone once its request is sent: the request is still
        // dispatched and the daemon lives on. Whether the answer's write or
        // the next read finds the client gone depends on which comes first.
        auto client = connect();
        ASSERT_TRUE(client.send(ping));
    }
    EXPECT_TRUE(logged("DEBUG telvane: Received request: Ping"));
    EXPECT_TRUE(logged("DEBUG telvane: Client disconnected")); // "while writing", or at the next read
    auto next = connect();
    EXPECT_EQ(next.request(ping), pong);
    EXPECT_TRUE(logged("DEBUG telvane: Received request: Ping")); // the last one's
    std::size_t dispatched = 0;
    for (const auto& message : messages(daemon()))
        dispatched += message == "Received request: Ping";
    EXPECT_EQ(dispatched, 2u); // the one whose answer found no client, and the last
}

TEST_F(SocketTest, PipelinedFramesAreAnsweredInOrder) {
    auto client = connect();
    ASSERT_TRUE(
        client.send_raw(encode_frame(ping) + encode_frame(R"(["GetStatus",null])") + encode_frame("[")));
    EXPECT_EQ(client.receive(), pong);
    auto status = client.receive();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->starts_with(R"({"type":"Status","payload":{"version":"0.2.0","uptime_secs":)"))
        << *status;
    EXPECT_NE(
        status->find(
            R"("sim_connected":false,"simulator":null,"current_session":null,"client_count":0,"detection_enabled":true,"db_path":")" +
            db_path().string() + "\"}}"),
        std::string::npos)
        << *status;
    EXPECT_EQ(client.receive(),
              R"({"type":"Error","payload":{"message":"EOF while parsing a list at line 1 column 1"}})");
}

TEST_F(SocketTest, ClientsAreServedAtTheSameTime) {
    auto idle = connect();
    auto half = connect();
    ASSERT_TRUE(half.send_raw(encode_frame(ping).substr(0, 6))); // waits for the rest of its body
    auto busy = connect();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(busy.request(ping), pong);
    ASSERT_TRUE(half.send_raw(encode_frame(ping).substr(6)));
    EXPECT_EQ(half.receive(), pong);
    EXPECT_EQ(idle.request(ping), pong);
}

// The daemon's resident memory in bytes.
std::size_t resident_bytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:"))
            return std::stoull(line.substr(6)) * 1024;
    return 0;
}

// User and system time of every thread of the daemon, in seconds.
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15)
            ticks += std::stod(field);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::size_t logged_bytes(const test_support::ChildProcess& daemon) {
    std::size_t bytes = 0;
    for (const auto& line : daemon.lines())
        bytes += line.size() + 1;
    return bytes;
}

// A client that announces the largest body and sends nothing more holds
// only what it sent; past the cap of 64 connections more are closed.
TEST_F(SocketTest, SilentClientsAnnouncingTheLargestBodyCostTheDaemonLittle) {
    std::size_t base = resident_bytes(daemon().pid());
    std::vector<pipe_client::PipeClient> silent;
    for (int i = 0; i < 100; ++i) {
        silent.push_back(connect());
        ASSERT_TRUE(silent.back().send_raw(length_bytes(max_request_size)));
    }
    for (int refused = 0; refused < 36; ++refused)
        ASSERT_TRUE(logged("WARN telvane: Refused a connection: 64 clients are connected already"));
    EXPECT_LT(resident_bytes(daemon().pid()), base + 100 * 1024 * 1024);
    silent.clear();
    for (int ended = 0; ended < 64; ++ended)
        ASSERT_TRUE(logged("DEBUG telvane: Client disconnected while reading body"));
    EXPECT_EQ(connect().request(ping), pong);
}

// Out of descriptors, accepting pauses (100 ms doubling to 1 s) and says so
// once; the clients that queued meanwhile are served once there are
// descriptors again.
TEST_F(SocketTest, OutOfDescriptorsTheDaemonWaitsQuietly) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' own checks open descriptors (a pipe to probe memory)
    // and report errors that are not there when none is left.
    GTEST_SKIP() << "the sanitizers need the descriptors this test takes away";
#endif
    rlimit usual{};
    ASSERT_EQ(::prlimit(daemon().pid(), RLIMIT_NOFILE, nullptr, &usual), 0);
    const rlimit few{64, usual.rlim_max};
    ASSERT_EQ(::prlimit(daemon().pid(), RLIMIT_NOFILE, &few, nullptr), 0);
    std::vector<pipe_client::PipeClient> idle;
    for (int i = 0; i < 80; ++i)
        idle.push_back(connect()); // the listener's queue holds those not accepted
    ASSERT_TRUE(logged("WARN telvane: Accept error: Too many open files")) << joined(daemon().lines());
    std::size_t log_before = logged_bytes(daemon());
    double cpu_before = cpu_seconds(daemon().pid());
    daemon().wait_for("no such line", std::chrono::seconds(2)); // reads the log meanwhile
    double cpu_used = cpu_seconds(daemon().pid()) - cpu_before;
    EXPECT_LT(cpu_used, 0.05 * 2.0) << "under 5 % of a core";
    EXPECT_LT(logged_bytes(daemon()) - log_before, 10u * 1024);

    // Descriptors to spare again: the queued clients are let in (fewer than
    // the 64 connections served at once).
    idle.erase(idle.begin(), idle.begin() + 40);
    ASSERT_EQ(::prlimit(daemon().pid(), RLIMIT_NOFILE, &usual, nullptr), 0);
    EXPECT_TRUE(logged("INFO telvane: Accepting connections again"));
    for (auto& client : idle) {
        auto answer = client.request(ping);
        EXPECT_EQ(answer, pong) << (answer ? *answer : answer.error());
    }
}

// Run as root (as in CI): another user meets the socket's mode first, and a
// socket opened to everyone still serves nobody else.
TEST_F(SocketTest, AnotherUserIsNotServed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    constexpr uid_t nobody = 65534;
    auto as_nobody = [&](bool widen) {
        if (widen) {
            fs::permissions(runtime_dir().parent_path(), fs::perms::all);
            fs::permissions(runtime_dir(), fs::perms::all);
            fs::permissions(socket_path(), fs::perms::all);
        }
        pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                ::_exit(10);
            auto client = pipe_client::PipeClient::connect(socket_path());
            if (!client)
                ::_exit(20); // refused by the file's mode
            // The daemon may close before the request is even sent.
            if (!client->send(ping))
                ::_exit(50);
            auto answer = client->receive(std::chrono::seconds(10));
            ::_exit(answer ? 40 : answer.error() == "timed out" ? 60 : 50);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(as_nobody(false), 20);
    EXPECT_EQ(as_nobody(true), 50); // closed without an answer
    EXPECT_TRUE(logged("WARN telvane: Refused a connection from user 65534"));
    auto own = connect();
    EXPECT_EQ(own.request(ping), pong);
}

} // namespace
