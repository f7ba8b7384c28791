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
        server.Put("/headers", [](const httplib::Request& request, httplib::Response& response) {
            std::string seen;
            for (const auto& [name, value] : request.headers)
                if (name != "Host" && name != "Content-Length" && name != "Accept" && name != "Accept-Encoding" &&
                    name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" && name != "LOCAL_PORT")
                    seen += name + "=" + value + ";";
            response.set_content(seen, "text/plain");
        });
        server.Get("/cut", [](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(100, "text/plain", [](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset > 0)
                    return false; // the connection breaks after the first ten bytes
                sink.write("0123456789", 10);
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

TEST_F(HttpClientTest, SendsOnlyTheCallersHeaders) {
    HttpClient client;
    auto bare = client.send(HttpRequest{"PUT", loopback.url("/headers"), {}, std::string("{\"a\":1}")});
    ASSERT_TRUE(bare) << bare.error();
    EXPECT_EQ(bare->body, "");
    auto typed = client.send(HttpRequest{"PUT", loopback.url("/headers"), {{"Content-Type", "application/json"}},
                                         std::string(2 * 1024 * 1024, 'x')});
    ASSERT_TRUE(typed) << typed.error();
    EXPECT_EQ(typed->body, "Content-Type=application/json;");
}

TEST_F(HttpClientTest, TellsARequestFailureFromABrokenBody) {
    HttpClient client;
    auto cut = client.exchange(HttpRequest{"GET", loopback.url("/cut"), {}, std::nullopt});
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().stage, desktop::HttpFailure::Stage::Body) << cut.error().message;
    auto unreachable = client.exchange(HttpRequest{"GET", "http://127.0.0.1:1/", {}, std::nullopt});
    ASSERT_FALSE(unreachable);
    EXPECT_EQ(unreachable.error().stage, desktop::HttpFailure::Stage::Request);
}

TEST_F(HttpClientTest, RedirectedRequestsPassThePeerCheckBeforeTheyAreSent) {
    std::vector<std::pair<std::string, std::string>> asked;
    HttpClientOptions options;
    options.redirect_check = [](std::string_view) { return std::expected<void, std::string>(); };
    options.redirect_peer_check = [&](std::string_view first, std::string_view peer) -> std::expected<void, std::string> {
        asked.emplace_back(first, peer);
        return std::unexpected(std::string("not there"));
    };
    HttpClient client(options);
    auto direct = client.send(HttpRequest{"GET", loopback.url("/json"), {}, std::nullopt});
    ASSERT_TRUE(direct) << direct.error();
    EXPECT_EQ(direct->peer_address, "127.0.0.1");
    EXPECT_TRUE(asked.empty()); // a request without a redirect is not checked
    auto refused = client.send(HttpRequest{"GET", loopback.url("/to-json"), {}, std::nullopt});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "not there");
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{{"127.0.0.1", "127.0.0.1"}}));
}

TEST_F(HttpClientTest, GivesUpOnAStalledTransfer) {
    HttpClientOptions options;
    options.stall_period = std::chrono::seconds(1);
    HttpClient client(options);
    auto response = client.send(HttpRequest{"GET", loopback.url("/stall"), {}, std::nullopt});
    EXPECT_FALSE(response);
}

} // namespace
