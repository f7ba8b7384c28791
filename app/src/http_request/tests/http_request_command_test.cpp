// http_request through the router against a loopback server: methods and
// their refusals, statuses as answers, bodies decoded by their character
// set, headers as given, requests refused before anything is sent, bounds
// of size and time, and redirects through a proxy checked by the
// addresses of their hosts.

#include "base/log.hpp"
#include "kerbwise/http_request_command.hpp"
#include "support/command_answer.hpp"
#include "support/loopback_server.hpp"
#include "test_support/scoped_env.hpp"

#include <atomic>
#include <gtest/gtest.h>

namespace {

using base::log::Level;

// Runs each test against a fresh loopback server and a router that holds the commands with their
// default settings. A test builds arguments with request(), sends them with invoke() and compares
// either the answer or the refusal; the requests counter then shows whether anything reached the
// server.
class HttpRequestCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& server = loopback.server();
        // Unhandled lets routing go on to the handlers below, so this counts every request that
        // arrives, one without a route included.
        auto count = [this](const httplib::Request&, httplib::Response&) {
            ++requests;
            return httplib::Server::HandlerResponse::Unhandled;
        };
        server.set_pre_routing_handler(count);
        // Reports what arrived on the wire. Only X- headers and Content-Type are shown, because
        // those the client adds by itself, such as Host, would make exact comparison impossible.
        auto echo = [](const httplib::Request& request, httplib::Response& response) {
            std::string seen = request.method + " " + request.path + " [" + request.body + "]";
            for (const auto& [name, value] : request.headers)
                if (name.starts_with("X-") || name == "Content-Type")
                    seen += " " + name + "=" + value;
            response.set_content(seen, "text/plain");
        };
        server.Get("/echo", echo);
        server.Post("/echo", echo);
        server.Put("/echo", echo);
        server.Patch("/echo", echo);
        server.Delete("/echo", echo);
        server.Get("/denied", [](const httplib::Request&, httplib::Response& response) {
            response.status = 401;
            response.set_content(R"({"error":"session expired"})", "application/json");
        });
        // The bytes E9, 80 and B0 are not valid UTF-8 as they stand, so passing them on undecoded
        // could not give the text the test expects.
        server.Get("/latin", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("caf\xE9 \x80 5\xB0", "text/plain; charset=ISO-8859-1");
        });
        server.Get("/empty",
                   [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
        server.Get("/to-file", [](const httplib::Request&, httplib::Response& response) {
            response.status = 302;
            response.set_header("Location", "file:///etc/hostname");
        });
        server.Get("/to-echo", [](const httplib::Request&, httplib::Response& response) {
            response.status = 302;
            response.set_header("Location", "/echo");
        });
        server.Get("/large", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(5000, 'x'), "text/plain");
        });
        // One byte comes every 300 ms and the provider never marks the body as done. Data keeps
        // flowing, so a limit on idle time above 300 ms would not end this; a limit on the whole
        // request does.
        server.Get("/trickle", [](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                return sink.write("x", 1);
            });
        });
        // Announces 100 bytes but delivers 10: the second call comes with offset 10 and returns
        // false, which breaks off the response after its status and headers are sent.
        server.Get("/cut", [](const httplib::Request&, httplib::Response& response) {
            response.set_content_provider(100, "text/plain",
                                          [](size_t offset, size_t, httplib::DataSink& sink) {
                                              if (offset > 0)
                                                  return false;
                                              sink.write("0123456789", 10);
                                              return true;
                                          });
        });
        // Routes are all registered before the server starts to serve them.
        loopback.start();
        ASSERT_TRUE(kerbwise::provide_http_commands(router));
    }

    // Turns the asynchronous command into a plain call: the slot's responder goes into the call,
    // and the wait on the slot gives the result. Without a router in through, the fixture's own is
    // used; a test with other settings passes its own.
    base::CommandResult invoke(nlohmann::json args, const kerbwise::AppCommandRouter* through = nullptr) {
        desktop::testing::AnswerSlot slot;
        desktop::CommandCall call{"http_request", std::move(args), "main", slot.responder()};
        EXPECT_TRUE((through ? *through : router).invoke(runtime, call));
        return slot.wait();
    }

    // Arguments for a url on the loopback server. The body is null unless given, which the command
    // takes as no body.
    nlohmann::json request(std::string method, std::string path,
                           nlohmann::json headers = nlohmann::json::object(), nlohmann::json body = nullptr) {
        return {{"url", loopback.url(path)}, {"method", method}, {"headers", headers}, {"body", body}};
    }

    desktop::testing::LoopbackServer loopback;
    // Atomic because the server's threads increment it while the test's thread reads it. The
    // increment comes before the response, so a request that has been answered is already counted.
    std::atomic<int> requests{0};
    desktop::AsyncRuntime runtime;
    kerbwise::AppCommandRouter router;
};

nlohmann::json answer_of(const base::CommandResult& result) {
    // The message is evaluated only when the expectation fails, so error() is not called on a
    // result that holds an answer.
    EXPECT_TRUE(result) << result.error();
    return result ? nlohmann::json::parse(*result) : nlohmann::json();
}

TEST_F(HttpRequestCommand, SendsTheFiveMethodsInAnyLetterCase) {
    struct Row {
        std::string method;
        nlohmann::json body;
        std::string seen;
    };
    // The last row's three bytes are U+FB06, one character whose full upper case is the two
    // letters "ST", so the method becomes "POST". Mapping character by character, or ASCII only,
    // would leave it unsupported. A null body and an empty one look the same to the server.
    for (const Row& row : std::initializer_list<Row>{
             {"get", nullptr, "GET /echo []"},
             {"Patch", "p", "PATCH /echo [p]"},
             {"post", R"({"a":1})", R"(POST /echo [{"a":1}])"},
             {"PUT", "", "PUT /echo []"},
             {"delete", nullptr, "DELETE /echo []"},
             {"po\xEF\xAC\x86", "ligature", "POST /echo [ligature]"}, // "poﬆ": full upper-casing
         }) {
        auto answer = answer_of(invoke(request(row.method, "/echo", nlohmann::json::object(), row.body)));
        EXPECT_EQ(answer, (nlohmann::json{{"status", 200}, {"body", row.seen}})) << row.method;
    }
}

TEST_F(HttpRequestCommand, RefusesOtherMethodsBeforeConnecting) {
    // The refusal names the method in upper case, beyond ASCII too: C3 A9 becomes C3 89. The
    // literals are split after the escapes because the following "ad" and "AD" are hex digits and
    // would be read as part of them.
    for (auto [method, text] : std::initializer_list<std::pair<std::string, std::string>>{
             {"OPTIONS", "Unsupported HTTP method: OPTIONS"},
             {"head", "Unsupported HTTP method: HEAD"},
             {"h\xC3\xA9"
              "ad",
              "Unsupported HTTP method: H\xC3\x89"
              "AD"},
             {"", "Unsupported HTTP method: "},
         })
        EXPECT_EQ(invoke(request(method, "/echo")), std::unexpected(text)) << method;
    // Shows that the method is judged before a connection carries anything.
    EXPECT_EQ(requests, 0);
}

TEST_F(HttpRequestCommand, EveryStatusIsAnAnswer) {
    // Compared as text, so this also fixes the order of the keys, status first, and the escaping
    // of a JSON body, which stays a string.
    EXPECT_EQ(invoke(request("GET", "/denied")),
              R"({"status":401,"body":"{\"error\":\"session expired\"}"})");
    // No route matches, so the server library produces the 404 itself.
    EXPECT_EQ(answer_of(invoke(request("GET", "/nowhere")))["status"], 404);
}

TEST_F(HttpRequestCommand, DecodesTheBodyByItsCharacterSet) {
    // ISO-8859-1 is read as browsers read it, as windows-1252 (0x80 is the euro sign).
    EXPECT_EQ(answer_of(invoke(request("GET", "/latin")))["body"], "caf\xC3\xA9 \xE2\x82\xAC 5\xC2\xB0");
}

TEST_F(HttpRequestCommand, LogsTheAddressWithoutItsQuery) {
    base::log::Capture capture("debug");
    auto url = loopback.url("/empty");
    // Both the query and the fragment must stay out of the log. The arguments have no body key at
    // all, which is accepted just like null.
    auto answer = invoke(
        {{"url", url + "?token=secret#part"}, {"method", "get"}, {"headers", nlohmann::json::object()}});
    EXPECT_EQ(answer, R"({"status":204,"body":""})");
    // The list is compared whole, so any further debug message of this category fails the test.
    // The method appears as given before the request and in upper case after it.
    EXPECT_EQ(capture.messages("kerbwise", Level::Debug),
              (std::vector<std::string>{"http_request: get " + url,
                                        "http_request: GET " + url + " -> 204 (0 bytes)"}));
}

TEST_F(HttpRequestCommand, SendsHeadersAsGivenAndNoContentTypeOfItsOwn) {
    // A body is sent without a Content-Type, and the echo would show one had the client added it.
    // The colon inside the value of X-Two must survive.
    auto plain = answer_of(invoke(request("POST", "/echo", {{"X-One", "1"}, {"X-Two", "a: b"}}, "text")));
    EXPECT_EQ(plain["body"], "POST /echo [text] X-One=1 X-Two=a: b");
    auto typed = answer_of(invoke(request("POST", "/echo", {{"Content-Type", "application/json"}}, "{}")));
    EXPECT_EQ(typed["body"], "POST /echo [{}] Content-Type=application/json");
}

TEST_F(HttpRequestCommand, FailuresOfTheRequestAndOfItsBody) {
    struct Row {
        nlohmann::json args;
        std::string starts;
    };
    // The first row would smuggle in a second header through its line break. The first four rows
    // fail before anything is sent; the last is refused only after the server's 302.
    for (const Row& row : std::initializer_list<Row>{
             {request("GET", "/echo", {{"X-Test", "a\r\nX-Injected: yes"}}),
              "HTTP request failed: invalid value for header X-Test"},
             {request("GET", "/echo", {{"X Test", "a"}}),
              "HTTP request failed: invalid header name \"X Test\""},
             {{{"url", "file:///etc/hostname"}, {"method", "GET"}, {"headers", nlohmann::json::object()}},
              "HTTP request failed: "},
             {{{"url", "http://exa mple.com/"}, {"method", "GET"}, {"headers", nlohmann::json::object()}},
              "HTTP request failed: "},
             {request("GET", "/to-file"),
              "HTTP request failed: redirect to \"file:///etc/hostname\" refused"},
         }) {
        auto answer = invoke(row.args);
        ASSERT_FALSE(answer) << row.args.dump() << " " << *answer;
        EXPECT_TRUE(answer.error().starts_with(row.starts)) << answer.error();
    }
    EXPECT_EQ(requests, 1); // only the redirecting request reached the server
    // The status had already arrived here, so the error speaks of the body and not of the request.
    auto cut = invoke(request("GET", "/cut"));
    ASSERT_FALSE(cut);
    EXPECT_TRUE(cut.error().starts_with("Failed to read response body: ")) << cut.error();
    // The counterpart to the refused redirect: a relative Location is resolved against the same
    // server, and going from local to local is allowed.
    EXPECT_EQ(answer_of(invoke(request("GET", "/to-echo")))["body"], "GET /echo []");
}

TEST_F(HttpRequestCommand, ArgumentErrorsSendNothing) {
    auto url = loopback.url("/echo");
    struct Row {
        nlohmann::json args;
        std::string text;
    };
    // A missing key and a null one get different messages for headers, which are required, unlike
    // body. Header values must be strings already; the number 5 is not converted.
    for (const Row& row : std::initializer_list<Row>{
             {{{"url", url}, {"method", "GET"}},
              "invalid args `headers` for command `http_request`: command http_request missing required key "
              "headers"},
             {{{"url", url}, {"method", "GET"}, {"headers", nullptr}},
              "invalid args `headers` for command `http_request`: invalid type: null, expected a map"},
             {{{"url", url}, {"method", "GET"}, {"headers", {{"X-Number", 5}}}},
              "invalid args `headers` for command `http_request`: invalid type: integer `5`, expected a "
              "string"},
             {{{"url", url}, {"method", "GET"}, {"headers", nlohmann::json::object()}, {"body", 1}},
              "invalid args `body` for command `http_request`: invalid type: integer `1`, expected a string"},
             {{{"method", "GET"}, {"headers", nlohmann::json::object()}},
              "invalid args `url` for command `http_request`: command http_request missing required key url"},
         })
        EXPECT_EQ(invoke(row.args), std::unexpected(row.text)) << row.args.dump();
    EXPECT_EQ(requests, 0);
}

} // namespace

namespace {

TEST_F(HttpRequestCommand, AnswersAreBoundedInSizeAndTime) {
    // A router of its own, since the fixture's was already given the default settings in SetUp.
    kerbwise::AppCommandRouter bounded;
    kerbwise::HttpCommandSettings settings;
    // Far above what a busy machine needs for the large answer and the echo:
    // only the endless trickle is to reach it.
    settings.total_time = std::chrono::milliseconds(5000);
    // Below the 5000 bytes of /large, yet out of reach for the trickle, which manages about 16
    // bytes in its 5000 ms. Each limit is thus met by one request alone.
    settings.body_limit = 4096;
    ASSERT_TRUE(kerbwise::provide_http_commands(bounded, settings));
    EXPECT_EQ(invoke(request("GET", "/large"), &bounded),
              base::refuse("Failed to read response body: response larger than 4096 bytes"));
    EXPECT_EQ(invoke(request("GET", "/trickle"), &bounded),
              base::refuse("Failed to read response body: the request did not complete within 5000 ms"));
    // An ordinary request on the same router still succeeds after both failures.
    EXPECT_EQ(answer_of(invoke(request("GET", "/echo"), &bounded))["body"], "GET /echo []");
}

// Through a proxy every request's peer is the proxy, so the redirect check
// reads the addresses of the hosts themselves: a public server (as the proxy
// plays it here) may not send the request on to this machine.
TEST_F(HttpRequestCommand, RedirectsThroughAProxyAreCheckedByTheirHostsAddresses) {
    desktop::testing::LoopbackServer proxy;
    std::vector<std::string> asked;
    std::string local_target = loopback.url("/echo");
    // A plain http request to a proxy names the full url in its target, so this one route can play
    // every host. The 198.51.100.x addresses lie in none of the local ranges and count as public.
    proxy.server().Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
        asked.push_back(request.target);
        if (request.target.ends_with("/to-local")) {
            response.status = 302;
            response.set_header("Location", local_target);
        } else if (request.target.ends_with("/to-public")) {
            response.status = 302;
            response.set_header("Location", "http://198.51.100.8/end");
        } else {
            response.set_content("reached " + request.target, "text/plain");
        }
    });
    proxy.start();
    test_support::ScopedEnv http_proxy("http_proxy", proxy.url(""));
    // Both spellings are overridden, as an exclusion list inherited from the environment could
    // lead requests around the proxy.
    test_support::ScopedEnv no_proxy("no_proxy", std::nullopt);
    test_support::ScopedEnv upper_no_proxy("NO_PROXY", std::nullopt);

    auto public_to_local = invoke(
        {{"url", "http://198.51.100.7/to-local"}, {"method", "GET"}, {"headers", nlohmann::json::object()}});
    EXPECT_EQ(public_to_local, base::refuse("HTTP request failed: redirect from a public server to the local "
                                            "network address 127.0.0.1 refused"));
    auto public_to_public = invoke(
        {{"url", "http://198.51.100.7/to-public"}, {"method", "GET"}, {"headers", nlohmann::json::object()}});
    EXPECT_EQ(answer_of(public_to_public)["body"], "reached http://198.51.100.8/end");
    // The local target is absent: its redirect was refused before the proxy was asked for it. The
    // second and third entries belong to the one redirect that was followed.
    EXPECT_EQ(asked, (std::vector<std::string>{"http://198.51.100.7/to-local",
                                               "http://198.51.100.7/to-public", "http://198.51.100.8/end"}));
    EXPECT_EQ(requests, 0); // the local server was never reached
}

} // namespace
