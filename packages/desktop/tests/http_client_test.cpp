// The HTTP client against a loopback server: statuses are answers, only
// http(s) is spoken, headers are checked, redirects are followed only where
// the check allows (and credentials only to their own origin; a redirected
// request reaches only an address its peer check allows), a stalled
// server is given up on, a connect check sees each connection's own address
// first, connections are kept, failures tell their stage,
// forms go as multipart, no header is added to the caller's, bodies read as
// text in their charset, and a streamed body reaches its sink piece by piece.

#include "desktop/http_body_text.hpp"
#include "desktop/http_client.hpp"
#include "desktop/http_status.hpp"
#include "desktop/url_scope.hpp"

#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

namespace {

using desktop::HttpClient;
using desktop::HttpClientOptions;
using desktop::HttpFailureKind;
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
        server.Get("/port", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(std::to_string(request.remote_port), "text/plain");
        });
        server.Get("/cut", [](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(100, "text/plain", [](size_t, size_t, httplib::DataSink& sink) {
                sink.write("0123456789", 10);
                return false; // the connection closes with 90 bytes owed
            });
        });
        server.Post("/form", [](const httplib::Request& request, httplib::Response& response) {
            std::string seen = request.get_header_value("Content-Type").substr(0, 30) + "|";
            for (const auto& [name, part] : request.files)
                seen += name + "=" + part.content + "," + part.filename + "," + part.content_type + ";";
            response.set_content(seen, "text/plain");
        });
        server.Get("/who", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(request.get_header_value("Authorization") + "|" + request.get_header_value("X-Keep"),
                                 "text/plain");
        });
        server.Get("/to-body", [](const httplib::Request&, httplib::Response& response) {
            response.status = 302;
            response.set_header("Location", "/body");
            response.set_content("redirect body", "text/plain");
        });
        server.Get("/body", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(100'000, 'b'), "application/octet-stream");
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

TEST_F(HttpClientTest, RedirectedRequestsPassThePeerCheckBeforeTheyAreSent) {
    std::vector<std::pair<std::string, std::string>> asked;
    HttpClientOptions options = HttpClientOptions::following_redirects();
    options.redirect_peer_check = [&](std::string_view first, std::string_view peer) -> std::expected<void, std::string> {
        asked.emplace_back(first, peer);
        return std::unexpected(std::string("not there"));
    };
    HttpClient client(options);
    auto direct = client.send(HttpRequest{"GET", loopback.url("/json"), {}, std::nullopt});
    ASSERT_TRUE(direct) << direct.error();
    EXPECT_EQ(direct->peer_address, "127.0.0.1");
    EXPECT_TRUE(asked.empty()); // a request without a redirect is not checked
    auto refused = client.exchange(HttpRequest{"GET", loopback.url("/to-json"), {}, std::nullopt});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, HttpFailureKind::Refused);
    EXPECT_EQ(refused.error().message, "not there");
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{{"127.0.0.1", "127.0.0.1"}}));
}

TEST_F(HttpClientTest, TheConnectCheckSeesTheServersOwnAddressBeforeConnecting) {
    // A proxy from the environment would be the address checked: with the check there is none.
    desktop::testing::ScopedEnv proxy("http_proxy", desktop::testing::address_without_listener());
    std::vector<std::pair<std::string, std::string>> asked;
    bool allow = true;
    HttpClientOptions options = HttpClientOptions::following_redirects();
    options.connect_check = [&](std::string_view url,
                                std::string_view address) -> std::expected<void, std::string> {
        asked.emplace_back(url, address);
        if (allow)
            return {};
        return std::unexpected(std::string("not this one"));
    };
    HttpClient client(options);
    auto redirected = client.send(HttpRequest{"GET", loopback.url("/to-json"), {}, std::nullopt});
    ASSERT_TRUE(redirected) << redirected.error();
    EXPECT_EQ(redirected->status, 401);
    // The redirect went over the connection already checked.
    EXPECT_EQ(asked,
              (std::vector<std::pair<std::string, std::string>>{{loopback.url("/to-json"), "127.0.0.1"}}));

    allow = false;
    auto refused = HttpClient(options).exchange(HttpRequest{"GET", loopback.url("/json"), {}, std::nullopt});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, HttpFailureKind::Refused);
    EXPECT_EQ(refused.error().message, "not this one");
}

TEST_F(HttpClientTest, KeepsItsConnectionForTheNextRequest) {
    HttpClient client;
    auto first = client.send(HttpRequest{"GET", loopback.url("/port"), {}, std::nullopt});
    auto second = client.send(HttpRequest{"GET", loopback.url("/port"), {}, std::nullopt});
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->body, second->body);
    auto other = HttpClient().send(HttpRequest{"GET", loopback.url("/port"), {}, std::nullopt});
    ASSERT_TRUE(other);
    EXPECT_NE(other->body, first->body);
}

TEST_F(HttpClientTest, FailuresTellTheirStage) {
    HttpClient client;
    auto refused = client.exchange(HttpRequest{"GET", loopback.url("/json"), {{"Authorization", "a\nb"}}, std::nullopt});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, HttpFailureKind::Refused);
    EXPECT_EQ(refused.error().message, "invalid value for header Authorization");

    auto nobody = client.exchange(HttpRequest{"GET", desktop::testing::address_without_listener() + "/", {}, std::nullopt});
    ASSERT_FALSE(nobody);
    EXPECT_EQ(nobody.error().kind, HttpFailureKind::NoResponse);

    auto cut = client.exchange(HttpRequest{"GET", loopback.url("/cut"), {}, std::nullopt});
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->status, 200);
    EXPECT_EQ(cut->body, "0123456789");
    ASSERT_TRUE(cut->body_error);
    EXPECT_NE(cut->body_error->find("90 bytes remaining"), std::string::npos) << *cut->body_error;
    auto sent = client.send(HttpRequest{"GET", loopback.url("/cut"), {}, std::nullopt});
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), *cut->body_error);
}

TEST_F(HttpClientTest, StreamsTheFinalBodyToItsSink) {
    HttpClient client(HttpClientOptions::following_redirects());
    std::vector<std::string> heads;
    std::string body;
    std::optional<std::string> refuse_head;
    desktop::HttpBodySink sink{
        [&](const desktop::HttpResponse& head) -> std::expected<void, std::string> {
            heads.push_back(std::to_string(head.status) + " " + std::string(head.header("content-length").value_or("")));
            if (refuse_head)
                return std::unexpected(*refuse_head);
            return {};
        },
        [&](std::string_view piece) -> std::expected<void, std::string> {
            body += piece;
            return {};
        }};
    auto streamed = client.exchange(HttpRequest{"GET", loopback.url("/to-body"), {}, std::nullopt}, sink);
    ASSERT_TRUE(streamed) << streamed.error().message;
    EXPECT_EQ(streamed->status, 200);
    EXPECT_TRUE(streamed->body.empty());
    EXPECT_EQ(heads, (std::vector<std::string>{"200 100000"})); // the redirect's own head and body stay out
    EXPECT_EQ(body, std::string(100'000, 'b'));

    body.clear();
    auto cut = client.exchange(HttpRequest{"GET", loopback.url("/cut"), {}, std::nullopt}, sink);
    ASSERT_TRUE(cut);
    EXPECT_EQ(body, "0123456789");
    EXPECT_TRUE(cut->body_error);

    body.clear();
    refuse_head = "not this one";
    auto refused = client.exchange(HttpRequest{"GET", loopback.url("/json"), {}, std::nullopt}, sink);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, HttpFailureKind::SinkRefused);
    EXPECT_EQ(refused.error().message, "not this one");
    EXPECT_TRUE(body.empty());
}

TEST(HttpStatus, ReadsAsPeopleReadIt) {
    EXPECT_EQ(desktop::describe_status(404), "404 Not Found");
    EXPECT_EQ(desktop::describe_status(203), "203 Non-Authoritative Information");
    EXPECT_EQ(desktop::describe_status(503), "503 Service Unavailable");
    EXPECT_EQ(desktop::describe_status(599), "599");
}

TEST_F(HttpClientTest, SendsAFormAsMultipart) {
    HttpClient client;
    HttpRequest request{"POST", loopback.url("/form"), {}, std::nullopt};
    request.form = {{"provider", "whisper", std::nullopt, std::nullopt},
                    {"file", std::string("RIFF\0\x01", 6), "audio.wav", "audio/wav"}};
    auto response = client.send(request);
    ASSERT_TRUE(response) << response.error();
    const std::string wav("RIFF\0\x01", 6);
    EXPECT_EQ(response->body, "multipart/form-data; boundary=|file=" + wav + ",audio.wav,audio/wav;provider=whisper,,;");
    request.form[0].name = "bad\r\nname";
    auto refused = client.exchange(request);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, HttpFailureKind::Refused);
}

TEST_F(HttpClientTest, CredentialsFollowRedirectsOnlyToTheirOwnOrigin) {
    desktop::testing::LoopbackServer elsewhere;
    elsewhere.server().Get("/who", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content(request.get_header_value("Authorization") + "|" + request.get_header_value("X-Keep"),
                             "text/plain");
    });
    elsewhere.start();
    auto& server = loopback.server();
    std::string away = elsewhere.url("/who");
    server.Get("/away", [away](const httplib::Request&, httplib::Response& response) {
        response.status = 307;
        response.set_header("Location", away);
    });
    server.Get("/home", [](const httplib::Request&, httplib::Response& response) {
        response.status = 302;
        response.set_header("Location", "/who");
    });
    HttpClient client(HttpClientOptions::following_redirects());
    desktop::HttpHeaders headers{{"Authorization", "Bearer secret"}, {"X-Keep", "kept"}};
    auto home = client.send(HttpRequest{"GET", loopback.url("/home"), headers, std::nullopt});
    ASSERT_TRUE(home) << home.error();
    EXPECT_EQ(home->body, "Bearer secret|kept");
    auto away_answer = client.send(HttpRequest{"GET", loopback.url("/away"), headers, std::nullopt});
    ASSERT_TRUE(away_answer) << away_answer.error();
    EXPECT_EQ(away_answer->body, "|kept");
}

TEST(HttpBodyText, DecodesInTheNamedCharsetAndReplacesWhatDoesNotDecode) {
    struct Case {
        const char* content_type;
        std::string body;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"text/plain", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"text/plain; charset=ISO-8859-1", "caf\xE9", "caf\xC3\xA9"},
        {"text/plain;charset=\"windows-1252\"", "\x80", "\xE2\x82\xAC"},
        {"text/plain; charset=utf-8", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
        {"", "a\xFF", "a\xEF\xBF\xBD"},
        {"text/plain; charset=no-such-charset", "ok\xC3", "ok\xEF\xBF\xBD"},
        {"text/plain; charset=utf-16le", std::string("h\0i\0\0\xD8", 6), "hi\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"text/plain; charset=ISO-8859-1", "caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC"}, // as browsers read Latin-1
        {"text/plain;CHARSET=\"latin1\"", "caf\xE9", "caf\xC3\xA9"},
        {"text/plain; charset=us-ascii", "\x81", "\xC2\x81"}, // an unassigned byte stays a C1 control
        {"text/plain; charset=iso-8859-2", "\xE8\xEA", "\xC4\x8D\xC4\x99"},
        {"text/plain; charset=UTF-16BE", std::string("\0h\0i", 4), "hi"},
        {"text/plain; charset=utf-16", std::string("h\0i\0", 4), "hi"},
        {"text/plain; charset=../../x", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"text/plain; charset=latin1", "\xEF\xBB\xBFok", "ok"}, // the byte-order mark wins
        {"", std::string("\xFF\xFEo\0k\0", 6), "ok"},
        {"text/plain; charset=utf-16", "", ""},
    };
    for (const auto& c : cases) {
        desktop::HttpResponse response;
        if (*c.content_type)
            response.headers = {{"Content-Type", c.content_type}};
        response.body = c.body;
        EXPECT_EQ(desktop::body_text(response), c.text) << c.content_type;
    }
}

TEST_F(HttpClientTest, GivesUpOnAStalledTransfer) {
    HttpClientOptions options;
    options.stall_period = std::chrono::seconds(1);
    HttpClient client(options);
    auto response = client.send(HttpRequest{"GET", loopback.url("/stall"), {}, std::nullopt});
    EXPECT_FALSE(response);
}

} // namespace
