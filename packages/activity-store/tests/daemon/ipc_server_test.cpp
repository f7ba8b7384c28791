// The socket server in-process, over a real socket in a private runtime
// folder, with a short frame deadline: what a client can hold, and what the
// log shows of a request.

#include "activity_store/ipc/frame.hpp"
#include "base/log.hpp"
#include "daemon_fixture.hpp"
#include "ipc_server.hpp"
#include "pipe_client/pipe_client.hpp"
#include "test_support/eventually.hpp"
#include "test_support/scoped_env.hpp"

#include <algorithm>
#include <asio/thread_pool.hpp>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using base::log::Level;
using pipe_client::PipeClient;
using test_support::eventually;

// The tests drive a live server through blocking clients: the fixture starts it on a one-thread
// pool, each test opens connections by socket path, and the answers, the closings and the captured
// log lines are what gets checked. The server hears of time only through the limits given at
// start, so this one value sets how long a started frame, and the wait for a first request, may
// last. Setup and teardown depend on order, because server, pool and environment variable rely on
// one another.
constexpr auto frame_deadline = 1s;

class IpcServerTest : public telvane::testing::DaemonStateTest {
  protected:
    // The variable has to name the private folder before the server starts, since connect() looks
    // for the socket there and nowhere else.
    void SetUp() override {
        DaemonStateTest::SetUp();
        m_runtime_dir = m_home / "run";
        std::filesystem::create_directories(m_runtime_dir);
        std::filesystem::permissions(m_runtime_dir, std::filesystem::perms::owner_all);
        m_runtime_variable.emplace("XDG_RUNTIME_DIR", m_runtime_dir.string());
        telvane::SocketLimits limits;
        limits.frame_deadline = frame_deadline;
        m_server.emplace(m_pool.get_executor(), state(), m_shutdown, limits);
        m_server->start();
    }
    // The server goes first: join() returns only when the pool has no work left, which a listening
    // server would keep supplying. The variable is put back after the join, so no pool thread runs
    // while the environment changes.
    void TearDown() override {
        m_server.reset();
        m_pool.join();
        m_runtime_variable.reset();
        DaemonStateTest::TearDown();
    }

    // A failed connection ends the whole run, because the function returns a client by value and
    // has none to give.
    PipeClient connect() {
        auto client = PipeClient::connect(m_runtime_dir / "orbel-telvane");
        if (!client) {
            ADD_FAILURE() << client.error();
            std::abort();
        }
        return std::move(*client);
    }

    // Asks over a fresh connection that never subscribes, so the question does not change the
    // count. The 15 skipped characters are the length of the quoted key with its colon, and the
    // number runs from there to the next comma.
    std::string client_count() {
        auto status = connect().request(R"({"type":"GetStatus"})");
        EXPECT_TRUE(status);
        auto at = status->find("\"client_count\":");
        return status->substr(at + 15, status->find(',', at) - at - 15);
    }

    // Debug level is needed for the lines about received requests, which a capture from warnings
    // up would not hold.
    base::log::Capture m_capture{"debug"};

  private:
    std::optional<test_support::ScopedEnv> m_runtime_variable;
    std::filesystem::path m_runtime_dir;
    asio::thread_pool m_pool{1};
    // An atomic cannot be copied, so the server works on this very object. It is declared before
    // the server and therefore outlives it, as the pool does.
    std::atomic<bool> m_shutdown{false};
    std::optional<telvane::IpcServer> m_server;
};

// Builds a frame header that promises a length without the body. The first four bytes of an empty
// frame are overwritten with the length, lowest byte first: 300 becomes 2C 01 00 00.
std::string announcing(std::uint32_t length) {
    std::string bytes = activity_store::ipc::encode_frame("");
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xFF);
    return bytes;
}

// A frame that has begun must be whole within the deadline.
TEST_F(IpcServerTest, AFrameNotWholeWithinItsDeadlineEndsItsConnection) {
    // The vector keeps all the clients alive, so a closing seen below comes from the server and
    // not from a client going out of scope.
    std::vector<PipeClient> announced;
    for (int i = 0; i < 20; ++i) {
        announced.push_back(connect());
        // The largest allowed size is announced, so the length itself is no ground for refusal;
        // with four bytes of body sent, the frame stays unfinished.
        ASSERT_TRUE(announced.back().send_raw(announcing(activity_store::ipc::max_request_size) + "{\"ty"));
    }
    auto started = std::chrono::steady_clock::now();
    for (auto& client : announced)
        EXPECT_EQ(client.receive(test_support::busy_machine_budget),
                  std::unexpected(std::string("connection closed")));
    EXPECT_GE(std::chrono::steady_clock::now() - started, frame_deadline / 2) << "closed before its deadline";
    // Twenty equal lines, one for each connection: none is reported twice and none closes
    // silently.
    EXPECT_EQ(m_capture.messages("telvane", Level::Warn),
              std::vector<std::string>(20, "Closed a connection whose frame was not whole within 1000 ms"));
    // A new client is still answered after the twenty have been closed.
    EXPECT_EQ(connect().request(R"({"type":"Ping"})", test_support::busy_machine_budget),
              R"({"type":"Pong"})");
}

// The first request must be whole within the deadline of the connection's
// start, however its bytes come; a client that has asked may then wait as
// long as it likes, a subscriber for its events above all.
TEST_F(IpcServerTest, TheFirstRequestMustComeWithinTheDeadlineOfTheConnection) {
    auto subscriber = connect();
    EXPECT_EQ(subscriber.request(R"({"type":"Subscribe","payload":{"client_id":"staying"}})"),
              R"({"type":"Ok"})");
    // This client has one answered request behind it, which is enough to lift the deadline without
    // subscribing.
    auto asked = connect();
    EXPECT_EQ(asked.request(R"({"type":"Ping"})"), R"({"type":"Pong"})");
    auto silent = connect();
    auto trickling = connect();
    // The body is 15 bytes and the header at least four, so 19 or more single bytes will be sent.
    std::string ping = activity_store::ipc::encode_frame(R"({"type":"Ping"})");
    // Starts as a value no receive gives, so a first send that fails shows up as such in the
    // comparison.
    std::expected<std::string, std::string> trickled = std::unexpected(std::string("never asked"));
    const auto waiting = std::unexpected(std::string("timed out"));
    // Milliseconds keep the divisions meaningful: 1000 / 2 is 500 and 1000 / 25 is 40, while whole
    // seconds would divide to 0.
    const auto deadline = std::chrono::milliseconds(frame_deadline);
    // Its first byte after half the deadline, the frame whole well within a
    // deadline of that byte, but not within the deadline of the accept.
    EXPECT_EQ(silent.receive(deadline / 2), waiting);
    for (char byte : ping) {
        if (!trickling.send_raw(std::string(1, byte)))
            break;
        // The receive is also the pause between bytes. With 19 bytes the last leaves after 18
        // pauses of 40 ms, about 720 ms after the first and 1220 ms after the connection began, so
        // only a deadline counted from the start can have passed.
        trickled = trickling.receive(deadline / 25);
        if (trickled != waiting)
            break;
    }
    // Still waiting here means that no closing was read in the loop, so it is awaited with the
    // generous budget.
    if (trickled == waiting)
        trickled = trickling.receive(test_support::busy_machine_budget);
    EXPECT_EQ(trickled, std::unexpected(std::string("connection closed")));
    EXPECT_EQ(silent.receive(test_support::busy_machine_budget),
              std::unexpected(std::string("connection closed")));
    auto warnings = m_capture.messages("telvane", Level::Warn);
    // The two connections may be closed in either order, so the lines are sorted before they are
    // compared.
    std::sort(warnings.begin(), warnings.end());
    EXPECT_EQ(warnings,
              (std::vector<std::string>{"Closed a connection that sent no request within 1000 ms",
                                        "Closed a connection whose frame was not whole within 1000 ms"}));
    // Both waited past their deadline meanwhile and are still served.
    EXPECT_EQ(asked.request(R"({"type":"Ping"})"), R"({"type":"Pong"})");
    EXPECT_EQ(subscriber.request(R"({"type":"Unsubscribe","payload":{"client_id":"staying"}})"),
              R"({"type":"Ok"})");
}

TEST_F(IpcServerTest, TheLogShowsAFewHundredBytesOfARequest) {
    std::string id(1024 * 1024, 'a');
    auto client = connect();
    EXPECT_EQ(client.request(R"({"type":"GetSession","payload":{"session_id":")" + id + "\"}}"),
              R"({"type":"Session","payload":null})");
    std::string kind(100'000, 'K');
    // The unknown type is refused with an answer that repeats it in full; only the log line is
    // cut.
    auto refused = client.request(R"({"type":")" + kind + "\"}");
    ASSERT_TRUE(refused);
    EXPECT_GT(refused->size(), kind.size()) << "the answer is whole";

    auto received = m_capture.messages("telvane", Level::Debug);
    // One line for two requests: the refused one did not parse and shows up among the errors
    // instead.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(received[0].starts_with("Received request: GetSession { session_id: \"aaaa")) << received[0];
    // The count is of the printed request, not of its JSON: 26 characters before the id, 1048576
    // in it and 3 to close make 1048605.
    EXPECT_TRUE(received[0].ends_with("\u2026 (1048605 bytes)"))
        << received[0].substr(received[0].size() - 40);
    EXPECT_LT(received[0].size(), 400u);
    auto errors = m_capture.messages("telvane", Level::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("Failed to parse request: unknown variant `KKKK")) << errors[0];
    EXPECT_LT(errors[0].size(), 400u);
}

// Subscriptions are counted while their connection lasts: a client that
// goes without unsubscribing is counted out.
TEST_F(IpcServerTest, ASubscriberThatGoesIsCountedOut) {
    auto staying = connect();
    EXPECT_EQ(staying.request(R"({"type":"Subscribe","payload":{"client_id":"staying"}})"),
              R"({"type":"Ok"})");
    {
        auto going = connect();
        // Subscribing twice under one id counts twice, which with the staying client makes 3.
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(going.request(R"({"type":"Subscribe","payload":{"client_id":"going"}})"),
                      R"({"type":"Ok"})");
        EXPECT_EQ(client_count(), "3");
    }
    // The server notices the closed connection in its own time, so the count is polled. It must
    // fall from 3 to 1, taking back both subscriptions of the connection.
    EXPECT_TRUE(eventually([&] { return client_count() == "1"; }));
    EXPECT_EQ(staying.request(R"({"type":"Unsubscribe","payload":{"client_id":"staying"}})"),
              R"({"type":"Ok"})");
    EXPECT_EQ(client_count(), "0");
}

} // namespace
