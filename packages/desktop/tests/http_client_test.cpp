// The HTTP client against a loopback server: statuses are answers, only
// http(s) is spoken, headers are checked, redirects are followed only where
// the check allows, and a stalled server is given up on.

#include "desktop/http_client.hpp"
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

TEST_F(HttpClientTest, GivesUpOnAStalledTransfer) {
    HttpClientOptions options;
    options.stall_period = std::chrono::seconds(1);
    HttpClient client(options);
    auto response = client.send(HttpRequest{"GET", loopback.url("/stall"), {}, std::nullopt});
    EXPECT_FALSE(response);
}

} // namespace
