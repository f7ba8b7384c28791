// The HTTP client against a loopback server: statuses are answers, only
// http(s) is spoken, headers are checked, redirects are followed only where
// the check allows, and a stalled server is given up on.

#include "desktop/http_client.hpp"
#include "desktop/http_status.hpp"
#include "desktop/url_scope.hpp"

#include "support/loopback_server.hpp"

#include <gtest/gtest.h>

namespace {

using desktop::HttpClient;
using desktop::HttpClientOptions;
using desktop::HttpRequest;

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto& server = loopback.server();
        server.Get("/json", [](const httplib::Request& request, httplib::Response& response) {
            response.status = 401;
            response.set_header("ETag", "\"v1\"");
            response.set_content(R"({"error":"denied","seen":")" + request.get_header_value("X-Test") + "\"}",
                                 "application/json");
        });
        server.Post("/echo", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(request.method + ":" + request.body, "text/plain");
        });
        server.Get("/to-file", [](const httplib::Request&, httplib::Response& response) {
            response.status = 302;
            response.set_header("Location", "file:///etc/hostname");
        });
        server.Get("/to-json", [](const httplib::Request&, httplib::Response& response) {
            response.status = 302;
            response.set_header("Location", "/json");
        });
        server.Get("/to-body", [](const httplib::Request&, httplib::Response& response) {
            response.status = 302;
            response.set_header("Location", "/body");
            response.set_content("redirect body", "text/plain");
        });
        server.Get("/body", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(100'000, 'b'), "application/octet-stream");
        });
        server.Get("/drop", [](const httplib::Request&, httplib::Response& response) {
            // States 100000 bytes, sends 1000 and closes the connection.
            response.set_content_provider(100'000, "application/octet-stream",
                                          [](size_t offset, size_t, httplib::DataSink& sink) {
                                              if (offset > 0)
                                                  return false;
                                              sink.write(std::string(1000, 'd').data(), 1000);
                                              return true;
                                          });
        });
        server.Get("/stall", [](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
                std::this_thread::sleep_for(std::chrono::seconds(4));
                sink.done();
                return true;
            });
        });
        loopback.start();
    }

    desktop::testing::LoopbackServer loopback;
};

TEST_F(HttpClientTest, StatusesAreAnswersWithHeadersAndBody) {
    HttpClient client;
    auto response = client.send(HttpRequest{"GET", loopback.url("/json"), {{"X-Test", "yes"}}, std::nullopt});
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, 401);
    EXPECT_EQ(response->header("etag"), "\"v1\"");
    EXPECT_EQ(response->body, R"({"error":"denied","seen":"yes"})");

    auto echoed = client.send(HttpRequest{"POST", loopback.url("/echo"), {}, std::string("payload")});
    ASSERT_TRUE(echoed) << echoed.error();
    EXPECT_EQ(echoed->body, "POST:payload");
}

TEST_F(HttpClientTest, RefusesOtherProtocolsAndUnsafeHeaders) {
    HttpClient client;
    EXPECT_FALSE(client.send(HttpRequest{"GET", "file:///etc/hostname", {}, std::nullopt}));
    for (auto [name, value] : std::initializer_list<std::pair<std::string, std::string>>{
             {"X-Test", "a\r\nInjected: yes"}, {"X Test", "a"}, {"", "a"}, {"X-Test", std::string("a\0b", 3)}})
        EXPECT_FALSE(client.send(HttpRequest{"GET", loopback.url("/json"), {{name, value}}, std::nullopt})) << name;
    EXPECT_FALSE(client.send(HttpRequest{"GE T", loopback.url("/json"), {}, std::nullopt}));
}

TEST_F(HttpClientTest, RedirectsOnlyWhereTheCheckAllows) {
    auto scope = desktop::UrlScope::from_patterns({loopback.url("/**")});
    ASSERT_TRUE(scope);
    HttpClientOptions options;
    options.redirect_check = [&](std::string_view url) { return scope->check(url); };
    HttpClient client(options);
    auto followed = client.send(HttpRequest{"GET", loopback.url("/to-json"), {}, std::nullopt});
    ASSERT_TRUE(followed) << followed.error();
    EXPECT_EQ(followed->status, 401);
    auto refused = client.send(HttpRequest{"GET", loopback.url("/to-file"), {}, std::nullopt});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "url not allowed on the configured scope: file:///etc/hostname");

    HttpClient unchecked; // without a check, redirects are answers
    auto answered = unchecked.send(HttpRequest{"GET", loopback.url("/to-file"), {}, std::nullopt});
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->status, 302);
}

TEST_F(HttpClientTest, StreamsTheFinalBodyAfterItsHead) {
    HttpClientOptions options;
    options.redirect_check = [](std::string_view) -> std::expected<void, std::string> { return {}; };
    HttpClient client(options);
    std::vector<std::string> seen;
    std::size_t received = 0;
    desktop::HttpBodySink sink{
        [&](const desktop::HttpResponseHead& head) -> std::expected<void, std::string> {
            seen.push_back(std::to_string(head.status) + " " + std::string(head.header("content-length").value_or("")));
            return {};
        },
        [&](std::string_view piece) -> std::expected<void, std::string> {
            if (piece.find_first_not_of('b') != std::string_view::npos)
                seen.push_back("foreign bytes");
            received += piece.size();
            return {};
        }};
    auto head = client.stream(HttpRequest{"GET", loopback.url("/to-body"), {}, std::nullopt}, sink);
    ASSERT_TRUE(head) << head.error().message;
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->url, loopback.url("/body"));
    EXPECT_EQ(seen, (std::vector<std::string>{"200 100000"})); // the redirect's own head and body stay out
    EXPECT_EQ(received, 100'000u);
}

TEST_F(HttpClientTest, StreamingTellsWhereItFailed) {
    using Stage = desktop::HttpStreamError::Stage;
    HttpClient client;
    int pieces = 0;
    desktop::HttpBodySink accepting{[](const desktop::HttpResponseHead&) -> std::expected<void, std::string> { return {}; },
                                    [&](std::string_view) -> std::expected<void, std::string> {
                                        ++pieces;
                                        return {};
                                    }};
    auto refused = client.stream(HttpRequest{"GET", "http://127.0.0.1:1/none", {}, std::nullopt}, accepting);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().stage, Stage::Request);

    auto dropped = client.stream(HttpRequest{"GET", loopback.url("/drop"), {}, std::nullopt}, accepting);
    ASSERT_FALSE(dropped);
    EXPECT_EQ(dropped.error().stage, Stage::Body) << dropped.error().message;
    EXPECT_GT(pieces, 0);

    pieces = 0;
    desktop::HttpBodySink refusing{[](const desktop::HttpResponseHead& head) -> std::expected<void, std::string> {
                                       return std::unexpected("status " + std::to_string(head.status));
                                   },
                                   accepting.on_body};
    auto stopped = client.stream(HttpRequest{"GET", loopback.url("/json"), {}, std::nullopt}, refusing);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().stage, Stage::Sink);
    EXPECT_EQ(stopped.error().message, "status 401");
    EXPECT_EQ(pieces, 0);
}

TEST(HttpStatus, ReadsAsPeopleReadIt) {
    EXPECT_EQ(desktop::describe_status(404), "404 Not Found");
    EXPECT_EQ(desktop::describe_status(203), "203 Non-Authoritative Information");
    EXPECT_EQ(desktop::describe_status(503), "503 Service Unavailable");
    EXPECT_EQ(desktop::describe_status(599), "599");
}

TEST_F(HttpClientTest, GivesUpOnAStalledTransfer) {
    HttpClientOptions options;
    options.stall_period = std::chrono::seconds(1);
    HttpClient client(options);
    auto response = client.send(HttpRequest{"GET", loopback.url("/stall"), {}, std::nullopt});
    EXPECT_FALSE(response);
}

} // namespace
