// http_request with publicOnly, on loopback only: every address of this
// machine is refused before anything is sent, whatever form the address
// takes; the maker's server (a loopback double here) is the one origin
// reached on any address, and its redirect to another loopback server is
// refused; the body and the time are bounded.

#include "kerbwise/http_request_command.hpp"
#include "support/command_answer.hpp"
#include "support/loopback_server.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

constexpr std::size_t body_limit = 1000;

class PublicOnlyRequest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (auto* server : {&maker, &elsewhere}) {
            server->server().set_pre_routing_handler(
                [this, server](const httplib::Request&, httplib::Response&) {
                    ++(server == &maker ? maker_requests : elsewhere_requests);
                    return httplib::Server::HandlerResponse::Unhandled;
                });
            server->server().Get("/page", [](const httplib::Request&, httplib::Response& response) {
                response.set_content("<title>Guide</title>", "text/html");
            });
        }
        maker.server().Get("/to-elsewhere", [this](const httplib::Request&, httplib::Response& response) {
            response.status = 302;
            response.set_header("Location", elsewhere.url("/page"));
        });
        maker.server().Get("/large", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(body_limit + 1, 'x'), "text/html");
        });
        // Answers once the test has given up on it (or after a minute).
        maker.server().Get("/slow", [this](const httplib::Request&, httplib::Response& response) {
            for (int waited = 0; !slow_released && waited < 6000; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            response.set_content("late", "text/html");
        });
        maker.start();
        elsewhere.start();
        // A time far above what a busy machine needs for the other answers.
        kerbwise::HttpCommandSettings settings{maker.url(""), body_limit, std::chrono::milliseconds(3000)};
        ASSERT_TRUE(kerbwise::provide_http_commands(router, settings));
    }

    void TearDown() override { slow_released = true; }

    base::CommandResult get(const std::string& url, nlohmann::json public_only = true) {
        desktop::testing::AnswerSlot slot;
        nlohmann::json args{{"url", url},
                            {"method", "GET"},
                            {"headers", nlohmann::json::object()},
                            {"publicOnly", public_only}};
        desktop::CommandCall call{"http_request", std::move(args), "main", slot.responder()};
        EXPECT_TRUE(router.invoke(runtime, call));
        return slot.wait();
    }

    std::atomic<bool> slow_released{false}; // before the servers, whose handlers read it
    desktop::testing::LoopbackServer maker;
    desktop::testing::LoopbackServer elsewhere;
    std::atomic<int> maker_requests{0};
    std::atomic<int> elsewhere_requests{0};
    desktop::AsyncRuntime runtime;
    kerbwise::AppCommandRouter router;
};

TEST_F(PublicOnlyRequest, RefusesEveryFormOfThisMachineBeforeSending) {
    std::string port = std::to_string(elsewhere.port());
    struct Row {
        std::string host;
        std::string refused; // the address and host the refusal names; empty: any
    };
    for (const Row& row : std::initializer_list<Row>{
             {"127.0.0.1", "127.0.0.1 (127.0.0.1)"},
             {"127.0.0.2", "127.0.0.2 (127.0.0.2)"},
             {"[::1]", "::1 ([::1])"},
             {"[::ffff:127.0.0.1]", "::ffff:127.0.0.1 ([::ffff:127.0.0.1])"},
             {"0.0.0.0", "0.0.0.0 (0.0.0.0)"},
             {"localhost", ""},
         }) {
        auto answer = get("http://" + row.host + ":" + port + "/page");
        ASSERT_FALSE(answer) << row.host << " " << *answer;
        EXPECT_TRUE(answer.error().starts_with("HTTP request failed: refused to connect to " + row.refused))
            << answer.error();
        EXPECT_TRUE(answer.error().ends_with(": not a public address")) << answer.error();
    }
    EXPECT_EQ(elsewhere_requests, 0);
    // Without the option the same address answers, as it always did.
    EXPECT_EQ(get(elsewhere.url("/page"), false), R"({"status":200,"body":"<title>Guide</title>"})");
    EXPECT_EQ(elsewhere_requests, 1);
}

TEST_F(PublicOnlyRequest, ReachesTheMakersServerButNotWhereItRedirects) {
    EXPECT_EQ(get(maker.url("/page")), R"({"status":200,"body":"<title>Guide</title>"})");
    auto redirected = get(maker.url("/to-elsewhere"));
    EXPECT_EQ(redirected,
              std::unexpected("HTTP request failed: refused to connect to 127.0.0.1 (127.0.0.1): not a "
                              "public address"));
    EXPECT_EQ(maker_requests, 2);
    EXPECT_EQ(elsewhere_requests, 0);
}

TEST_F(PublicOnlyRequest, BoundsTheBodyAndTheTime) {
    auto large = get(maker.url("/large"));
    EXPECT_EQ(large, std::unexpected("Failed to read response body: response larger than 1000 bytes"));
    auto slow = get(maker.url("/slow"));
    slow_released = true;
    ASSERT_FALSE(slow);
    EXPECT_TRUE(slow.error().starts_with("HTTP request failed: ")) << slow.error();
    EXPECT_NE(slow.error().find("did not complete within"), std::string::npos) << slow.error();
}

TEST_F(PublicOnlyRequest, TheOptionIsAYesOrNo) {
    EXPECT_EQ(get(maker.url("/page"), "yes"),
              std::unexpected(
                  std::string("invalid args `publicOnly` for command `http_request`: invalid type: string "
                              "\"yes\", expected a boolean")));
    EXPECT_EQ(maker_requests, 0);
}

} // namespace
