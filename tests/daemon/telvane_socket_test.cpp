// The socket: frames and their limit, broken and pipelined frames, several
// clients at once, and who may connect.

#include "activity_store/ipc/frame.hpp"
#include "telvane_fixture.hpp"
#include "test_support/busy_machine_budget.hpp"

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>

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
    bool logged(std::string_view line) { return daemon().wait_for(line).has_value(); }

  private:
    std::optional<test_support::ChildProcess> m_daemon;
};

TEST_F(SocketTest, TheLengthLimitItselfIsAcceptedOneMoreIsNot) {
    // A body of exactly the limit is read whole (blanks only: an empty text).
    // Its frame is made before the connection: the first request must be
    // whole within the frame deadline of the accept, and writing 32 MiB of
    // text takes a busy machine seconds of it.
    const std::string frame = encode_frame(std::string(max_request_size, ' '));
    auto client = connect();
    ASSERT_TRUE(client.send_raw(frame));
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

// A connection must bring its first request whole within ten seconds of
// being accepted: clients that take every place and send nothing are closed
// then, and the next client is served.
TEST_F(SocketTest, ConnectionsThatSendNothingAreClosedAfterTheFrameDeadline) {
    std::vector<pipe_client::PipeClient> silent;
    for (int i = 0; i < 64; ++i)
        silent.push_back(connect());
    {
        auto refused = connect(); // every place is taken
        EXPECT_EQ(refused.receive(), std::unexpected(std::string("connection closed")));
    }
    // A budget for the deadline to pass, not a measurement of it: a busy
    // machine accepts the silent clients late, and their deadlines with them.
    const auto budget_end =
        std::chrono::steady_clock::now() + std::chrono::seconds(10) + test_support::busy_machine_budget;
    std::expected<std::string, std::string> answer = std::unexpected(std::string("never asked"));
    while (!answer && std::chrono::steady_clock::now() < budget_end) {
        answer = connect().request(ping, std::chrono::seconds(2));
        if (!answer)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(answer, pong);
    EXPECT_TRUE(logged("WARN telvane: Closed a connection that sent no request within 10000 ms"));
    for (auto& client : silent)
        EXPECT_EQ(client.receive(test_support::busy_machine_budget),
                  std::unexpected(std::string("connection closed")));
}

// What the daemon stores from a client is bounded and plain: ids of at most
// 256 bytes without control characters, and times in RFC 3339. Anything
// else is answered as the other invalid data is, and nothing is stored.
TEST_F(SocketTest, IdsAndTimesThatCannotBeStoredAreRefused) {
    auto start = [](std::string id, nlohmann::json started_at, nlohmann::json ended_at = nullptr) {
        nlohmann::json session = {{"id", std::move(id)},     {"trackName", "Spa"},  {"sessionType", "race"},
                                  {"startedAt", started_at}, {"endedAt", ended_at}, {"source", "skimla"}};
        return nlohmann::json{{"type", "StartSession"}, {"payload", {{"session", session}}}}.dump();
    };
    auto add = [](std::string id, std::string session_id) {
        nlohmann::json activity = {{"id", std::move(id)},
                                   {"sessionId", std::move(session_id)},
                                   {"category", "flag"},
                                   {"activityType", "yellow_flag"},
                                   {"timestamp", 1765832272000},
                                   {"sessionTime", 12.5},
                                   {"lap", 1},
                                   {"description", "Yellow flag"},
                                   {"importance", 1},
                                   {"involvesPlayer", false},
                                   {"source", "skimla"},
                                   {"data", "{}"}};
        return nlohmann::json{{"type", "AddActivity"}, {"payload", {{"activity", activity}}}}.dump();
    };
    auto refused = [](std::string_view message) {
        return nlohmann::ordered_json{{"type", "Error"},
                                      {"payload", {{"message", "Invalid data: " + std::string(message)}}}}
            .dump();
    };
    const std::string ok = R"({"type":"Ok"})";
    const std::string time = "2026-12-15T20:00:00Z";
    const std::string megabyte(1024 * 1024, 'a');
    struct Case {
        std::string request;
        std::string answer;
    };
    const std::vector<Case> cases = {
        {start("s_ok", time, "2026-12-15T20:40:00.250+01:00"), ok},
        {start(std::string(256, 's'), time), ok},
        {start(std::string(257, 's'), time), refused("Session id of 257 bytes is longer than 256 bytes")},
        {start(megabyte, time), refused("Session id of 1048576 bytes is longer than 256 bytes")},
        {start("s\nnext", time), refused(R"(Session id "s\nnext" holds a control character)")},
        {start("s\x1b[31m", time), refused(R"(Session id "s\u{1b}[31m" holds a control character)")},
        {start("s\x7f", time), refused(R"(Session id "s\u{7f}" holds a control character)")},
        {start("s\xC2\x85", time), refused("Session id \"s\xC2\x85\" holds a control character")},
        {start("s_bad_start", "yesterday"), refused(R"(startedAt "yesterday" is not an RFC 3339 time)")},
        {start("s_bad_start", "2026-12-15 20:00:00"),
         refused(R"(startedAt "2026-12-15 20:00:00" is not an RFC 3339 time)")},
        {start("s_bad_start", "2026-02-30T20:00:00Z"),
         refused(R"(startedAt "2026-02-30T20:00:00Z" is not an RFC 3339 time)")},
        {start("s_bad_start", megabyte), refused("startedAt of 1048576 bytes is not an RFC 3339 time")},
        {start("s_bad_end", time, "soon"), refused(R"(endedAt "soon" is not an RFC 3339 time)")},
        {start("s_bad_end", time, ""), refused(R"(endedAt "" is not an RFC 3339 time)")},
        {add("act_ok", "s_ok"), ok},
        {add(megabyte, "s_ok"), refused("Activity id of 1048576 bytes is longer than 256 bytes")},
        {add("act\tx", "s_ok"), refused(R"(Activity id "act\tx" holds a control character)")},
        {add("act_other", "s_ok\n"), refused(R"(Session id "s_ok\n" holds a control character)")},
    };
    auto client = connect();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.substr(0, 200));
        EXPECT_EQ(client.request(c.request), c.answer);
    }
    auto sessions = client.request(R"({"type":"ListSessions","payload":{"limit":-1}})");
    ASSERT_TRUE(sessions) << sessions.error();
    auto stored = nlohmann::json::parse(*sessions)["payload"];
    ASSERT_EQ(stored.size(), 2u) << *sessions;
    std::set<std::string> ids = {stored[0]["id"], stored[1]["id"]};
    EXPECT_EQ(ids, (std::set<std::string>{"s_ok", std::string(256, 's')}));
    auto activities = client.request(R"({"type":"GetSessionActivities","payload":{"session_id":"s_ok"}})");
    ASSERT_TRUE(activities) << activities.error();
    auto listed = nlohmann::json::parse(*activities)["payload"];
    ASSERT_EQ(listed.size(), 1u) << *activities;
    EXPECT_EQ(listed[0]["id"], "act_ok");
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
            auto answer = client->receive(test_support::busy_machine_budget);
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
