// The HTTP client against a loopback server: statuses are answers, only
// http(s) is spoken, headers are checked, redirects are followed only where
// the check allows (and only harmless headers to another origin; a
// redirected request reaches only an address its peer check allows), a
// stalled server is given up on, a connect check sees each connection's own
// address first, connections are kept, failures tell their stage, forms go
// as multipart, no header is added to the caller's, bodies read as text in
// their charset, a streamed body reaches its sink piece by piece, bodies in
// memory stop at their bound, an exchange ends at its total time-out, and
// trickling page requests leave the shared pool free.

#include "base/text.hpp"
#include "desktop/async_runtime.hpp"
#include "desktop/http_body_text.hpp"
#include "desktop/http_client.hpp"
#include "desktop/http_exchange.hpp"
#include "desktop/http_status.hpp"
#include "desktop/url_scope.hpp"
#include "support/loopback_server.hpp"
#include "test_support/scoped_env.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <zlib.h>

namespace {

using desktop::HttpClient;
using desktop::HttpClientOptions;
using desktop::HttpFailureKind;
using desktop::HttpRequest;
using Clock = std::chrono::steady_clock;

// The gzip stream of `size` zero bytes: a few kilobytes that decode to `size`.
std::string gzip_of_zeros(std::size_t size) {
    z_stream stream{};
    // The window argument is 15 + 16: 15 selects the 32 KiB window, and the added 16 asks for a
    // gzip wrapper instead of zlib's own, to match the Content-Encoding the server sends.
    deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    // One mebibyte of zeros is fed again and again, so the full input is never held in memory. A
    // size of 64 MiB takes 64 rounds.
    const std::string zeros(1 << 20, '\0');
    std::string out;
    char buffer[1 << 16];
    for (std::size_t given = 0; given < size;) {
        std::size_t piece = std::min(zeros.size(), size - given);
        given += piece;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        stream.avail_in = static_cast<uInt>(piece);
        // Z_FINISH goes with the last piece alone. It makes deflate write out what it still holds
        // and add the gzip trailer, without which the stream would be incomplete.
        int flush = given == size ? Z_FINISH : Z_NO_FLUSH;
        // A completely filled output buffer means that more output may be pending, so deflate is
        // called again until it leaves room. By then it has also taken in the whole piece, and
        // next_in can be set anew.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            deflate(&stream, flush);
            out.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return out;
}

// This process's peak resident memory since the last reset, in bytes.
void reset_peak_memory() {
    // Writing 5 here makes Linux reset the peak to the current resident size. The temporary stream
    // flushes and closes at the end of the statement, so the reset has happened on return.
    std::ofstream("/proc/self/clear_refs") << "5";
}
// Reads the VmHWM line, which the kernel gives in kB. substr(6) drops the label, and stoul skips
// the blanks and stops at the unit, so "VmHWM: 12345 kB" gives 12345 * 1024 = 12641280.
std::size_t peak_memory() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:"))
            return std::stoul(line.substr(6)) * 1024;
    return 0;
}

// A loopback server with one route per behaviour the tests need. GoogleTest builds a new fixture
// for each test, so no test inherits another's server or connections.
class HttpClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& server = loopback.server();
        // An error status with a header and a body, to show that all three reach the caller. The
        // body repeats X-Test, which proves that the request's header arrived.
        server.Get("/json", [](const httplib::Request& request, httplib::Response& response) {
            response.status = 401;
            response.set_header("ETag", "\"v1\"");
            response.set_content(R"({"error":"denied","seen":")" + request.get_header_value("X-Test") + "\"}",
                                 "application/json");
        });
        server.Post("/echo", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(request.method + ":" + request.body, "text/plain");
        });
        // Leads out of http altogether. With a redirect check the target is refused; without one
        // the 302 itself is the answer.
        server.Get("/to-file", [](const httplib::Request&, httplib::Response& response) {
            response.status = 302;
            response.set_header("Location", "file:///etc/hostname");
        });
        // The Location is relative, so the client has to resolve it against the request's URL
        // before it can check or follow it.
        server.Get("/to-json", [](const httplib::Request&, httplib::Response& response) {
            response.status = 302;
            response.set_header("Location", "/json");
        });
        server.Put("/headers", [](const httplib::Request& request, httplib::Response& response) {
            std::string seen;
            // Leaves out what the exchange itself needs and the REMOTE_ and LOCAL_ entries, which
            // httplib adds to the map on arrival. Anything else the client put in by itself would
            // show in the body.
            for (const auto& [name, value] : request.headers)
                if (name != "Host" && name != "Content-Length" && name != "Accept" &&
                    name != "Accept-Encoding" && name != "REMOTE_ADDR" && name != "REMOTE_PORT" &&
                    name != "LOCAL_ADDR" && name != "LOCAL_PORT")
                    seen += name + "=" + value + ";";
            response.set_content(seen, "text/plain");
        });
        // The client's port identifies the connection: two answers with the same number came over
        // the same one.
        server.Get("/port", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(std::to_string(request.remote_port), "text/plain");
        });
        server.Get("/cut", [](const httplib::Request&, httplib::Response& response) {
            // Announces 100 bytes and writes 10. Returning false makes httplib drop the
            // connection, so the client has a valid head and a body that ends early.
            response.set_content_provider(100, "text/plain", [](size_t, size_t, httplib::DataSink& sink) {
                sink.write("0123456789", 10);
                return false; // the connection closes with 90 bytes owed
            });
        });
        server.Post("/form", [](const httplib::Request& request, httplib::Response& response) {
            // The boundary differs from request to request. The first 30 characters are exactly
            // "multipart/form-data; boundary=", which cuts it off and leaves text that can be
            // compared.
            std::string seen = request.get_header_value("Content-Type").substr(0, 30) + "|";
            // httplib keeps the parts in a map sorted by name, so "file" is listed before
            // "provider" although the request names them the other way round.
            for (const auto& [name, part] : request.files)
                seen += name + "=" + part.content + "," + part.filename + "," + part.content_type + ";";
            response.set_content(seen, "text/plain");
        });
        server.Get("/who", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(request.get_header_value("Authorization") + "|" +
                                     request.get_header_value("X-Keep"),
                                 "text/plain");
        });
        // The redirect carries a body of its own, so that a sink which wrongly received it would
        // show the extra text.
        server.Get("/to-body", [](const httplib::Request&, httplib::Response& response) {
            response.status = 302;
            response.set_header("Location", "/body");
            response.set_content("redirect body", "text/plain");
        });
        server.Get("/body", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(100'000, 'b'), "application/octet-stream");
        });
        server.Get("/trickle", [](const httplib::Request&, httplib::Response& response) {
            // Two bytes a second, for ever: faster than any stall guard.
            response.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                return sink.write("x", 1);
            });
        });
        server.Get("/zeros.gz", [](const httplib::Request&, httplib::Response& response) {
            // Compressed once, on the first request, then reused. The 64 MiB it decodes to is
            // twice the bound the test sets, while the transfer itself stays small.
            static const std::string body = gzip_of_zeros(std::size_t{64} << 20);
            response.set_header("Content-Encoding", "gzip");
            response.set_content(body, "application/octet-stream");
        });
        // The caller chooses the length, so a test can hit a bound exactly or pass it by one byte.
        server.Get("/bytes", [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(std::string(std::stoul(request.get_param_value("n")), 'b'), "text/plain");
        });
        // Nine at once: the trickling requests and the one that must not wait.
        server.new_task_queue = [] { return new httplib::ThreadPool(12); };
        server.Get("/stall", [](const httplib::Request&, httplib::Response& response) {
            // Silent for four seconds, well past the one-second stall period of the test. It then
            // ends the body properly, so a client that merely waited would succeed and the test
            // would notice.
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
    // The server sent "ETag" and the lookup asks for "etag": header names are matched without
    // regard to case.
    EXPECT_EQ(response->header("etag"), "\"v1\"");
    EXPECT_EQ(response->body, R"({"error":"denied","seen":"yes"})");

    auto echoed = client.send(HttpRequest{"POST", loopback.url("/echo"), {}, std::string("payload")});
    ASSERT_TRUE(echoed) << echoed.error();
    EXPECT_EQ(echoed->body, "POST:payload");
}

TEST_F(HttpClientTest, RefusesOtherProtocolsAndUnsafeHeaders) {
    HttpClient client;
    EXPECT_FALSE(client.send(HttpRequest{"GET", "file:///etc/hostname", {}, std::nullopt}));
    // A line break in a value would begin a second header, a blank is not allowed in a name, and a
    // name must not be empty. The last value is built with its length of 3, since a plain literal
    // would end at the NUL and test just "a".
    for (auto [name, value] :
         std::initializer_list<std::pair<std::string, std::string>>{{"X-Test", "a\r\nInjected: yes"},
                                                                    {"X Test", "a"},
                                                                    {"", "a"},
                                                                    {"X-Test", std::string("a\0b", 3)}})
        EXPECT_FALSE(client.send(HttpRequest{"GET", loopback.url("/json"), {{name, value}}, std::nullopt}))
            << name;
    // The request line is split at blanks, so a method containing one would change its meaning.
    EXPECT_FALSE(client.send(HttpRequest{"GE T", loopback.url("/json"), {}, std::nullopt}));
}

TEST_F(HttpClientTest, RedirectsOnlyWhereTheCheckAllows) {
    // The pattern is made from this server's own URL, port included, so /json lies within the
    // scope and the file URL does not.
    auto scope = desktop::UrlScope::from_patterns({loopback.url("/**")});
    ASSERT_TRUE(scope);
    HttpClientOptions options;
    // The lambda refers to the local scope, which therefore has to outlive the client that calls
    // it.
    options.redirect_check = [&](std::string_view url) { return scope->check(url); };
    HttpClient client(options);
    auto followed = client.send(HttpRequest{"GET", loopback.url("/to-json"), {}, std::nullopt});
    ASSERT_TRUE(followed) << followed.error();
    // 401 is the status of /json; the redirect's own 302 would mean that it was not followed.
    EXPECT_EQ(followed->status, 401);
    auto refused = client.send(HttpRequest{"GET", loopback.url("/to-file"), {}, std::nullopt});
    ASSERT_FALSE(refused);
    // The scope's own message comes through unchanged and names the redirect's target, not the URL
    // first asked for.
    EXPECT_EQ(refused.error(), "url not allowed on the configured scope: file:///etc/hostname");

    HttpClient unchecked; // without a check, redirects are answers
    auto answered = unchecked.send(HttpRequest{"GET", loopback.url("/to-file"), {}, std::nullopt});
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->status, 302);
}

TEST_F(HttpClientTest, SendsOnlyTheCallersHeaders) {
    HttpClient client;
    // A body sent without a type must stay without one. A default Content-Type added by the client
    // would appear in the answer.
    auto bare = client.send(HttpRequest{"PUT", loopback.url("/headers"), {}, std::string("{\"a\":1}")});
    ASSERT_TRUE(bare) << bare.error();
    EXPECT_EQ(bare->body, "");
    // Some HTTP clients add "Expect: 100-continue" by themselves once a body is large. At 2 MiB
    // such a header would pass the route's filter and spoil the comparison.
    auto typed = client.send(HttpRequest{"PUT",
                                         loopback.url("/headers"),
                                         {{"Content-Type", "application/json"}},
                                         std::string(2 * 1024 * 1024, 'x')});
    ASSERT_TRUE(typed) << typed.error();
    EXPECT_EQ(typed->body, "Content-Type=application/json;");
}

TEST_F(HttpClientTest, RedirectedRequestsPassThePeerCheckBeforeTheyAreSent) {
    std::vector<std::pair<std::string, std::string>> asked;
    HttpClientOptions options = HttpClientOptions::following_redirects();
    options.redirect_peer_check = [&](std::string_view first,
                                      std::string_view peer) -> std::expected<void, std::string> {
        asked.emplace_back(first, peer);
        // The check refuses whatever it is asked, so the direct request can succeed only if it is
        // not consulted at all.
        return std::unexpected(std::string("not there"));
    };
    HttpClient client(options);
    auto direct = client.send(HttpRequest{"GET", loopback.url("/json"), {}, std::nullopt});
    ASSERT_TRUE(direct) << direct.error();
    EXPECT_EQ(direct->peer_address, "127.0.0.1");
    EXPECT_TRUE(asked.empty()); // a request without a redirect is not checked
    // exchange() reports the failure with its kind, where send() gives the message alone; the
    // tests use it wherever the stage matters.
    auto refused = client.exchange(HttpRequest{"GET", loopback.url("/to-json"), {}, std::nullopt});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, HttpFailureKind::Refused);
    EXPECT_EQ(refused.error().message, "not there");
    // One entry: the address of the first server, then that of the redirect's target. Both are
    // loopback here, and even the same address is put to the check.
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{{"127.0.0.1", "127.0.0.1"}}));
}

TEST_F(HttpClientTest, TheConnectCheckSeesTheServersOwnAddressBeforeConnecting) {
    // A proxy from the environment would be the address checked: with the check there is none.
    test_support::ScopedEnv proxy("http_proxy", desktop::testing::address_without_listener());
    std::vector<std::pair<std::string, std::string>> asked;
    // Captured by reference, so changing it later also changes the answer for clients built from
    // copies of these options.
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
    // A new client is needed: the first one may still hold its checked connection, and a request
    // that reuses it makes no connection to check.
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
    // The first client is still alive and keeps its connection open, so a second client needs a
    // connection and a port of its own.
    auto other = HttpClient().send(HttpRequest{"GET", loopback.url("/port"), {}, std::nullopt});
    ASSERT_TRUE(other);
    EXPECT_NE(other->body, first->body);
}

TEST_F(HttpClientTest, FailuresTellTheirStage) {
    HttpClient client;
    // The line break is found before anything is sent, hence Refused. The message names the header
    // but leaves out its value, which may be a credential.
    auto refused =
        client.exchange(HttpRequest{"GET", loopback.url("/json"), {{"Authorization", "a\nb"}}, std::nullopt});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, HttpFailureKind::Refused);
    EXPECT_EQ(refused.error().message, "invalid value for header Authorization");

    // The request itself is acceptable but nobody takes the connection, so the kind is NoResponse
    // and not Refused.
    auto nobody = client.exchange(
        HttpRequest{"GET", desktop::testing::address_without_listener() + "/", {}, std::nullopt});
    ASSERT_FALSE(nobody);
    EXPECT_EQ(nobody.error().kind, HttpFailureKind::NoResponse);

    // Once a head has arrived the exchange counts as answered. The early end is told in body_error
    // beside the bytes that came: 100 announced less 10 received leaves the 90 in the message.
    auto cut = client.exchange(HttpRequest{"GET", loopback.url("/cut"), {}, std::nullopt});
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->status, 200);
    EXPECT_EQ(cut->body, "0123456789");
    ASSERT_TRUE(cut->body_error);
    EXPECT_NE(cut->body_error->find("90 bytes remaining"), std::string::npos) << *cut->body_error;
    // send() has no place for a partial body, so it turns the same body_error into a failure.
    auto sent = client.send(HttpRequest{"GET", loopback.url("/cut"), {}, std::nullopt});
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), *cut->body_error);
}

TEST_F(HttpClientTest, StreamsTheFinalBodyToItsSink) {
    HttpClient client(HttpClientOptions::following_redirects());
    std::vector<std::string> heads;
    std::string body;
    // Empty for the first two exchanges. Setting it later makes the same sink refuse the head,
    // since the callback looks at it on each call.
    std::optional<std::string> refuse_head;
    // The first callback gets the status and headers before any body and may stop the exchange;
    // the second gets the body in pieces and appends them.
    desktop::HttpBodySink sink{[&](const desktop::HttpResponse& head) -> std::expected<void, std::string> {
                                   heads.push_back(std::to_string(head.status) + " " +
                                                   std::string(head.header("content-length").value_or("")));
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
    // The bytes went to the sink, so the response does not hold a second copy.
    EXPECT_TRUE(streamed->body.empty());
    EXPECT_EQ(heads, (std::vector<std::string>{"200 100000"})); // the redirect's own head and body stay out
    EXPECT_EQ(body, std::string(100'000, 'b'));

    body.clear();
    // A broken transfer still delivers what came before the break; the caller learns from
    // body_error that the sink's content is incomplete.
    auto cut = client.exchange(HttpRequest{"GET", loopback.url("/cut"), {}, std::nullopt}, sink);
    ASSERT_TRUE(cut);
    EXPECT_EQ(body, "0123456789");
    EXPECT_TRUE(cut->body_error);

    body.clear();
    refuse_head = "not this one";
    auto refused = client.exchange(HttpRequest{"GET", loopback.url("/json"), {}, std::nullopt}, sink);
    ASSERT_FALSE(refused);
    // A refusal by the sink has its own kind, apart from Refused, because here the server had
    // already answered. No piece follows a refused head.
    EXPECT_EQ(refused.error().kind, HttpFailureKind::SinkRefused);
    EXPECT_EQ(refused.error().message, "not this one");
    EXPECT_TRUE(body.empty());
}

TEST(HttpStatus, ReadsAsPeopleReadIt) {
    EXPECT_EQ(desktop::describe_status(404), "404 Not Found");
    EXPECT_EQ(desktop::describe_status(203), "203 Non-Authoritative Information");
    EXPECT_EQ(desktop::describe_status(503), "503 Service Unavailable");
    // A code without a known phrase is given as the bare number, with no trailing blank.
    EXPECT_EQ(desktop::describe_status(599), "599");
}

TEST_F(HttpClientTest, SendsAFormAsMultipart) {
    HttpClient client;
    HttpRequest request{"POST", loopback.url("/form"), {}, std::nullopt};
    // Each part has a name, a content, a file name and a type. Without the last two the server
    // sees them empty, hence "provider=whisper,,;" in the answer. The audio is built with its
    // length so that the NUL inside it is sent too.
    request.form = {{"provider", "whisper", std::nullopt, std::nullopt},
                    {"file", std::string("RIFF\0\x01", 6), "audio.wav", "audio/wav"}};
    auto response = client.send(request);
    ASSERT_TRUE(response) << response.error();
    const std::string wav("RIFF\0\x01", 6);
    EXPECT_EQ(response->body,
              "multipart/form-data; boundary=|file=" + wav + ",audio.wav,audio/wav;provider=whisper,,;");
    // The name goes into a header line of its part, where a line break would start another line.
    // The form is refused before it is sent.
    request.form[0].name = "bad\r\nname";
    auto refused = client.exchange(request);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, HttpFailureKind::Refused);
}

TEST_F(HttpClientTest, OnlyHarmlessHeadersFollowARedirectToAnotherOrigin) {
    // The same address on another port is another origin.
    desktop::testing::LoopbackServer elsewhere;
    // Answers with the method and the lower-case names of the headers. Accept is listed here,
    // unlike in /headers, because it is one of those that may cross to another origin. httplib
    // sorts the names without regard to case, which fixes their order.
    auto seen = [](const httplib::Request& request, httplib::Response& response) {
        std::string names = request.method; // then the names in order
        for (const auto& [name, value] : request.headers)
            if (name != "Host" && name != "Content-Length" && name != "Accept-Encoding" &&
                !name.starts_with("REMOTE_") && !name.starts_with("LOCAL_"))
                names += " " + base::text::ascii_lower(name);
        response.set_content(names, "text/plain");
    };
    // Both methods are needed: a 307 repeats the POST, while after a 302 the client comes back
    // with a GET.
    elsewhere.server().Get("/seen", seen);
    elsewhere.server().Post("/seen", seen);
    elsewhere.start();
    auto& server = loopback.server();
    server.Get("/seen", seen);
    server.Post("/seen", seen);
    // Status and target are captured by value, since the handlers run long after this loop's
    // variables are gone.
    for (auto [path, status, target] : {std::tuple{"/away-307", 307, elsewhere.url("/seen")},
                                        std::tuple{"/away-302", 302, elsewhere.url("/seen")},
                                        std::tuple{"/home-302", 302, std::string("/seen")}})
        server.Post(path, [status, target](const httplib::Request&, httplib::Response& response) {
            response.status = status;
            response.set_header("Location", target);
        });
    // The first five carry credentials, under names that differ between services. The other four
    // just describe the request or its body.
    const desktop::HttpHeaders headers{{"Authorization", "Bearer secret"},
                                       {"Cookie", "session=1"},
                                       {"X-Api-Key", "k1"},
                                       {"api-key", "k2"},
                                       {"X-Goog-Api-Key", "k3"},
                                       {"Accept", "application/json"},
                                       {"Accept-Language", "de"},
                                       {"User-Agent", "kerbwise-test"},
                                       {"Content-Type", "application/json"}};
    struct Case {
        const char* path;
        const char* seen;
    };
    for (const Case& c : std::vector<Case>{
             // The body goes on, and with it its type; nothing of the sender does.
             {"/away-307", "POST accept accept-language content-type user-agent"},
             // Turned into a GET: no body, so no type either.
             {"/away-302", "GET accept accept-language user-agent"},
             // Within the origin everything stays, but the type of a body no longer sent.
             {"/home-302",
              "GET accept accept-language api-key authorization cookie user-agent x-api-key x-goog-api-key"},
         }) {
        // A new client for each case, so no connection or other state carries over from the
        // redirect before.
        HttpClient client(HttpClientOptions::following_redirects());
        auto answer = client.send(HttpRequest{"POST", loopback.url(c.path), headers, std::string("{}")});
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(answer->body, c.seen) << c.path;
    }
}

TEST_F(HttpClientTest, BodiesInMemoryStopAtTheirBound) {
    struct Case {
        std::string path;
        std::size_t bound;
        std::optional<std::string> body_error;
    };
    // The bound itself is allowed: 1000 bytes pass and 1001 fail. For the gzip body the decoded
    // size counts, so 64 MiB of zeros exceed the 32 MiB bound (33554432 bytes) although the
    // compressed transfer is far smaller.
    for (const Case& c : std::vector<Case>{
             {"/zeros.gz", std::size_t{32} << 20,
              "response larger than 33554432 bytes"}, // decoded bytes count
             {"/bytes?n=1000", 1000, std::nullopt},
             {"/bytes?n=1001", 1000, "response larger than 1000 bytes"},
         }) {
        HttpClientOptions options;
        options.max_body_bytes = c.bound;
        HttpClient client(options);
        // Resets the peak first, so the difference taken below belongs to this exchange and not to
        // something earlier in the process.
        reset_peak_memory();
        std::size_t before = peak_memory();
        auto answer = client.exchange(HttpRequest{"GET", loopback.url(c.path), {}, std::nullopt});
        ASSERT_TRUE(answer) << answer.error().message;
        EXPECT_EQ(answer->body_error, c.body_error) << c.path;
        // Holds for the failed exchanges too: what was kept before the stop does not exceed the
        // bound.
        EXPECT_LE(answer->body.size(), c.bound);
        // The server runs in this same process and its memory counts as well. The 100 MiB leave
        // room for that, for the 32 MiB body and for the copies made while a string grows.
        EXPECT_LT(peak_memory() - before, std::size_t{100} << 20) << c.path;
    }
    // A streamed body is its sink's to bound.
    HttpClientOptions options;
    // Far below the 5000 bytes requested, so the exchange could not end without a body_error if
    // the bound applied to streamed bodies.
    options.max_body_bytes = 10;
    std::size_t streamed = 0;
    desktop::HttpBodySink sink{
        [](const desktop::HttpResponse&) -> std::expected<void, std::string> { return {}; },
        [&](std::string_view piece) -> std::expected<void, std::string> {
            streamed += piece.size();
            return {};
        }};
    auto answer = HttpClient(options).exchange(
        HttpRequest{"GET", loopback.url("/bytes?n=5000"), {}, std::nullopt}, sink);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->body_error);
    EXPECT_EQ(streamed, 5000u);
}

TEST_F(HttpClientTest, AnExchangeEndsAtItsDeadlineHoweverSteadilyItTrickles) {
    HttpClientOptions options = HttpClientOptions::following_redirects();
    // The server sends a byte every 500 ms, so about two or three arrive before this limit. The
    // transfer is never silent for long, which leaves the total time as what ends it.
    options.total_timeout = std::chrono::milliseconds(1500);
    HttpClient client(options);
    auto answer = client.send(HttpRequest{"GET", loopback.url("/trickle"), {}, std::nullopt});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), "the request did not complete within 1500 ms");
}

// However many page requests trickle, they hold only the pool of their own:
// a request of the shared pool is answered while all of them still wait,
// and each of them ends at its deadline.
TEST_F(HttpClientTest, TricklingPageRequestsLeaveTheSharedPoolFree) {
    desktop::AsyncRuntime runtime;
    HttpClientOptions slow_options;
    slow_options.total_timeout = std::chrono::milliseconds(1500);
    // The clients are shared and const: every coroutine holds its own reference, so a client lives
    // until the last exchange using it has finished.
    auto slow = std::make_shared<const HttpClient>(slow_options);
    auto fast = std::make_shared<const HttpClient>();
    // When the coroutine got its result, and the failure text, which is empty for a complete
    // answer.
    struct Outcome {
        Clock::time_point at;
        std::string failure;
    };
    // Starts an exchange and returns at once with a future. The promise is shared with the
    // coroutine, because this call has returned long before the value is set.
    auto exchange = [&](std::shared_ptr<const HttpClient> client, std::string path,
                        desktop::BlockingPool pool) {
        auto promise = std::make_shared<std::promise<Outcome>>();
        auto done = promise->get_future();
        asio::co_spawn(
            runtime.executor(),
            [client, pool, promise, url = loopback.url(path)]() -> asio::awaitable<void> {
                // Made before it is awaited: g++ 12 mishandles temporaries inside a co_await.
                auto exchanged =
                    desktop::async_exchange(client, HttpRequest{"GET", url, {}, std::nullopt}, pool);
                auto answer = co_await std::move(exchanged);
                // A trickling response has its head before the deadline strikes, so its failure
                // may stand in body_error; one without a head gives its message. Both end up in
                // the same string.
                promise->set_value(
                    {Clock::now(), answer ? answer->body_error.value_or("") : answer.error().message});
            },
            asio::detached);
        return done;
    };
    std::vector<std::future<Outcome>> trickling;
    for (int i = 0; i < 8; ++i)
        trickling.push_back(exchange(slow, "/trickle", desktop::BlockingPool::PageRequests));
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // all eight under way
    // Waits for the quick answer before looking at the slow ones. If they took up the threads this
    // request needs, it could start only after they reached their 1500 ms limit.
    auto quick = exchange(fast, "/bytes?n=10", desktop::BlockingPool::Shared).get();
    EXPECT_EQ(quick.failure, "");
    for (auto& request : trickling) {
        Outcome outcome = request.get();
        EXPECT_EQ(outcome.failure, "the request did not complete within 1500 ms");
        // The times are taken inside the coroutines, so the order holds even though the futures
        // are read one after another.
        EXPECT_LT(quick.at, outcome.at);
    }
}

// Each row gives a Content-Type, the raw bytes and the UTF-8 text expected. Where bytes do not
// decode, U+FFFD stands in, written as EF BF BD; a bad byte therefore changes the text but does
// not make the call fail.
TEST(HttpBodyText, DecodesInTheNamedCharsetAndReplacesWhatDoesNotDecode) {
    struct Case {
        const char* content_type;
        std::string body;
        std::string text;
    };
    // An unknown charset is read as UTF-8, so the lone C3 is replaced. In windows-1252 the byte 80
    // is the euro sign, E2 82 AC. The last two bytes of the UTF-16LE row form D800, a surrogate
    // without its partner, and give two replacements. A byte-order mark overrides the named
    // charset and is dropped. The literals around "b" are split because a hex escape would take
    // the letter as another digit.
    const std::vector<Case> cases = {
        {"text/plain", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"text/plain; charset=ISO-8859-1", "caf\xE9", "caf\xC3\xA9"},
        {"text/plain;charset=\"windows-1252\"", "\x80", "\xE2\x82\xAC"},
        {"text/plain; charset=utf-8",
         "a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"", "a\xFF", "a\xEF\xBF\xBD"},
        {"text/plain; charset=no-such-charset", "ok\xC3", "ok\xEF\xBF\xBD"},
        {"text/plain; charset=utf-16le", std::string("h\0i\0\0\xD8", 6), "hi\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"text/plain; charset=ISO-8859-1", "caf\xE9 \x80",
         "caf\xC3\xA9 \xE2\x82\xAC"}, // as browsers read Latin-1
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
        // Rows with an empty type send no header at all, which tests a response that names no
        // charset.
        if (*c.content_type)
            response.headers = {{"Content-Type", c.content_type}};
        response.body = c.body;
        EXPECT_EQ(desktop::body_text(response), c.text) << c.content_type;
    }
}

TEST_F(HttpClientTest, GivesUpOnAStalledTransfer) {
    HttpClientOptions options;
    // One second without data is enough to give up, while /stall stays silent for four. No total
    // limit is set here, so the stall guard is what has to end the request.
    options.stall_period = std::chrono::seconds(1);
    HttpClient client(options);
    auto response = client.send(HttpRequest{"GET", loopback.url("/stall"), {}, std::nullopt});
    EXPECT_FALSE(response);
}

} // namespace
