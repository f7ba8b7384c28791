// The chat against loopback stand-ins for its three providers: the maker's
// server (cloud), an OpenAI-compatible endpoint (custom) and a local model
// server (ollama). Exact request bodies and headers, the reading of replies,
// every failure text, and the order in which chats and settings wait.

#include "base/log.hpp"
#include "kerbwise/llm/llm_commands.hpp"
#include "support/command_harness.hpp"
#include "support/loopback_server.hpp"
#include "support/service_double.hpp"

#include <gtest/gtest.h>

namespace {

using base::log::Level;
using kerbwise::testing::Reply;
using kerbwise::testing::ReplyEnding;
using nlohmann::json;

// The arguments are JSON inside a JSON string, hence the second level of escapes, and the content
// is null, as it is when a model answers with tool calls only.
constexpr const char* tool_call_reply =
    R"({"choices":[{"message":{"content":null,"tool_calls":[{"id":"call_1","type":"function","function":)"
    R"({"name":"query_database","arguments":"{\"sql\":\"SELECT 1\"}"}}]},"finish_reason":"tool_calls"}]})";
constexpr const char* text_reply =
    R"({"choices":[{"message":{"content":"Box this lap"},"finish_reason":"stop"}]})";

// Runs the real commands through a router against two loopback servers. Nothing is configured by
// the fixture itself: a test signs in if it needs a token, calls configure, then chats.
class Chat : public ::testing::Test {
  protected:
    void SetUp() override {
        kerbwise::llm::AssistantSettings settings{maker.base_url(), "21m00Tcm4TlvDq8ikWAM", local.base_url(),
                                                  kerbwise::testing::quick_client_options()};
        ASSERT_TRUE(kerbwise::llm::provide_llm_commands(app.router, settings, app.session_token));
        // Default replies for the three chat paths. A test scripts the same method and path again
        // to put its own reply in place.
        maker.reply("POST", "/api/ai/chat", {200, text_reply});
        maker.reply("POST", "/v1/chat/completions", {200, text_reply});
        local.reply("POST", "/api/chat", {200, R"({"message":{"role":"assistant","content":"Hello"}})"});
    }

    // Goes through set_llm_config, so it also copies the session token of that moment. The order
    // of sign_in and configure therefore decides whether a cloud chat has a token.
    void configure(const std::string& provider, const std::string& endpoint, float temperature = 0.7f) {
        ASSERT_EQ(app.invoke("set_llm_config", {{"config",
                                                 {{"provider_type", provider},
                                                  {"endpoint", endpoint},
                                                  {"model", "m"},
                                                  {"temperature", temperature},
                                                  {"max_tokens", 256}}}}),
                  "null");
    }

    // Without tools the member is left out, while json(nullptr) sends an explicit null, so tests
    // can tell the two apart.
    static json request(json messages = json::array({{{"role", "user"}, {"content", "hi"}}}),
                        std::optional<json> tools = std::nullopt) {
        json request{{"messages", std::move(messages)}};
        if (tools)
            request["tools"] = *tools;
        return {{"request", request}};
    }

    base::CommandResult chat(json args = request()) { return app.invoke("chat_with_llm", std::move(args)); }

    // Members are destroyed in reverse order, so the harness goes first and the servers outlive
    // the commands that may still call them.
    kerbwise::testing::ServiceDouble maker;
    kerbwise::testing::ServiceDouble local;
    kerbwise::testing::CommandHarness app;
};

TEST_F(Chat, CloudSendsTheOpenAIFormWithTheTokenCopyAndReadsToolCalls) {
    base::log::Capture capture;
    app.sign_in("tok");
    configure("cloud", maker.base_url());
    maker.reply("POST", "/api/ai/chat", {200, tool_call_reply});
    json messages = json::parse(R"([
        {"role":"system","content":"S"},
        {"role":"user","content":"U"},
        {"role":"assistant","content":null,"tool_calls":[{"id":"call_0","function":{"name":"q","arguments":"{}"}}]},
        {"role":"tool","content":"R","tool_call_id":"call_0","name":"q"}])");
    // The second tool has no description, so it does not read as a definition and is missing from
    // the body expected below, without failing the chat.
    json tools = json::parse(R"([
        {"type":"function","function":{"name":"query_database","description":"d",
         "parameters":{"type":"object","properties":{},"required":[]}}},
        {"type":"function","function":{"name":"no_description","parameters":{}}}])");
    // The null content comes back as an empty string, and the arguments text as the parsed object
    // {"sql":"SELECT 1"}.
    EXPECT_EQ(
        chat(request(messages, tools)),
        R"({"content":"","tool_calls":[{"arguments":{"sql":"SELECT 1"},"id":"call_1","name":"query_database"}],)"
        R"("finish_reason":"tool_calls"})");

    auto seen = maker.last_request();
    EXPECT_EQ(seen.path, "/api/ai/chat");
    EXPECT_EQ(seen.header("Authorization"), "Bearer tok");
    EXPECT_EQ(seen.header("Content-Type"), "application/json");
    // What changes on the way out: the assistant's null content is omitted, its tool call gains
    // "type":"function", and the keys in parameters are sorted. The cloud form carries no
    // temperature.
    EXPECT_EQ(
        seen.body,
        R"({"model":"m","messages":[{"role":"system","content":"S"},{"role":"user","content":"U"},)"
        R"({"role":"assistant","tool_calls":[{"id":"call_0","type":"function","function":{"name":"q","arguments":"{}"}}]},)"
        R"({"role":"tool","content":"R","tool_call_id":"call_0","name":"q"}],)"
        R"("tools":[{"type":"function","function":{"name":"query_database","description":"d",)"
        R"("parameters":{"properties":{},"required":[],"type":"object"}}}],"tool_choice":"auto","max_tokens":256,"stream":false})");
    EXPECT_EQ(capture.messages("kerbwise::llm", Level::Debug),
              std::vector<std::string>{"[LLM] Cloud chat request: model=m, max_tokens=256"});
}

TEST_F(Chat, CloudToolsAbsentNullEmptyOrUnreadable) {
    app.sign_in("tok");
    configure("cloud", maker.base_url());
    struct Case {
        std::optional<json> tools;
        const char* sent; // what follows the messages in the body
    };
    // Absent and null tools send neither tools nor tool_choice. A list that is given sends both,
    // even when it is empty or when none of its entries reads, as with {"type":"function"} and 7.
    const std::vector<Case> cases = {
        {std::nullopt, R"(,"max_tokens":256,"stream":false})"},
        {json(nullptr), R"(,"max_tokens":256,"stream":false})"},
        {json::array(), R"(,"tools":[],"tool_choice":"auto","max_tokens":256,"stream":false})"},
        {json::parse(R"([{"type":"function"},7])"),
         R"(,"tools":[],"tool_choice":"auto","max_tokens":256,"stream":false})"},
        {json::parse(R"([{"type":"function","function":{"name":"n","description":"d","parameters":null}}])"),
         R"(,"tools":[{"type":"function","function":{"name":"n","description":"d","parameters":null}}],)"
         R"("tool_choice":"auto","max_tokens":256,"stream":false})"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(chat(request(json::array({{{"role", "user"}, {"content", "hi"}}}), c.tools)));
        EXPECT_EQ(maker.last_request().body,
                  std::string(R"({"model":"m","messages":[{"role":"user","content":"hi"}])") + c.sent)
            << (c.tools ? c.tools->dump() : "absent");
    }
}

TEST_F(Chat, CloudNeedsATokenCopyTakenBySettings) {
    configure("cloud", maker.base_url()); // nobody signed in: the copy is empty
    EXPECT_EQ(chat(), base::refuse("Not authenticated. Please log in first."));
    // Signing in does not reach the chat by itself: the state still holds the empty copy taken by
    // configure.
    app.sign_in("late");
    EXPECT_EQ(chat(), base::refuse("Not authenticated. Please log in first."));
    // Both chats were refused before anything was sent.
    EXPECT_TRUE(maker.requests().empty());

    // Configuring again takes the new token, and the same chat now succeeds.
    configure("cloud", maker.base_url());
    EXPECT_EQ(chat(), R"({"content":"Box this lap","tool_calls":null,"finish_reason":"stop"})");
    EXPECT_EQ(maker.last_request().header("Authorization"), "Bearer late");

    // An empty token is still a token: the chat goes out and is not refused as signed out.
    app.sign_in("");
    configure("cloud", maker.base_url());
    ASSERT_TRUE(chat());
    // "Bearer " went out; its closing blank is optional whitespace to any HTTP reader.
    EXPECT_EQ(maker.last_request().header("Authorization"), "Bearer");

    // Unlike a sign-in, clearing works without a new configuration, because the copy in the state
    // is dropped along with the session's token.
    ASSERT_EQ(app.invoke("clear_auth_token"), "null");
    EXPECT_EQ(chat(), base::refuse("Not authenticated. Please log in first."));
}

TEST_F(Chat, RepliesAndFailuresOfEachProvider) {
    app.sign_in("tok");
    struct Case {
        const char* provider;
        Reply reply;
        base::CommandResult answer;
    };

    // Only the cloud turns a 401 into the session message; the other two show the body behind
    // their own prefix. Failure bodies are converted from their charset: the Latin-1 byte E9
    // becomes the UTF-8 pair C3 A9. A tool_calls list whose entries all fail to read gives [],
    // while a missing list gives null. Arguments must be text holding exactly one JSON value, so
    // the object {"x":1} and the text "1 2" are left out and "[1] \r\n" is kept.
    const std::vector<Case> cases = {
        {"cloud", {401, "denied"}, base::refuse("Session expired. Please log in again.")},
        {"cloud", {500, "boom", "text/plain"}, base::refuse("API error: boom")},
        {"cloud", {503, "caf\xE9", "text/plain; charset=iso-8859-1"}, base::refuse("API error: caf\xC3\xA9")},
        {"cloud", {200, R"({"choices":[]})"}, base::refuse("No response choice")},
        {"cloud", {200, R"({"id":"x"})"}, base::refuse("No response choice")},
        {"cloud",
         {200, R"({"choices":[{"message":{"content":7}}]})"},
         R"({"content":"","tool_calls":null,"finish_reason":null})"},
        {"cloud",
         {200,
          R"({"choices":[{"message":{"tool_calls":[{"id":"a","function":{"name":"n","arguments":""}}]}}]})"},
         R"({"content":"","tool_calls":[],"finish_reason":null})"},
        {"cloud",
         {200,
          R"({"choices":[{"message":{"tool_calls":[{"id":"a","function":{"name":"n","arguments":{"x":1}}},)"
          R"({"id":"b","function":{"name":"n","arguments":"[1] \r\n"}},{"id":"c","function":{"name":"n","arguments":"1 2"}}]}}]})"},
         R"({"content":"","tool_calls":[{"arguments":[1],"id":"b","name":"n"}],"finish_reason":null})"},
        {"custom", {401, "denied"}, base::refuse("API error: denied")},
        {"custom", {404, ""}, base::refuse("API error: ")},
        {"custom",
         {200, text_reply},
         R"({"content":"Box this lap","tool_calls":null,"finish_reason":"stop"})"},
        {"ollama", {401, "denied"}, base::refuse("Ollama error: denied")},
        {"ollama", {200, R"({"done":true})"}, R"({"content":"","tool_calls":null,"finish_reason":"stop"})"},
        {"ollama",
         {200, R"({"message":{"content":"Hello"}})"},
         R"({"content":"Hello","tool_calls":null,"finish_reason":"stop"})"},
    };
    for (const auto& c : cases) {
        bool ollama = std::string(c.provider) == "ollama";
        // Cloud and custom share the maker's double and differ in the path, so the reply must be
        // scripted for the path of the provider under test.
        auto& server = ollama ? local : maker;
        configure(c.provider, server.base_url());
        server.reply("POST",
                     ollama                               ? "/api/chat"
                     : std::string(c.provider) == "cloud" ? "/api/ai/chat"
                                                          : "/v1/chat/completions",
                     c.reply);
        EXPECT_EQ(chat(), c.answer) << c.provider << " " << c.reply.status << " " << c.reply.body;
    }
}

TEST_F(Chat, ABodyThatIsNotJsonGivesTheReadersTextAlone) {
    app.sign_in("tok");
    for (const char* provider : {"cloud", "custom", "ollama"}) {
        bool ollama = std::string(provider) == "ollama";
        auto& server = ollama ? local : maker;
        configure(provider, server.base_url());
        // Scripting all three paths saves choosing one per provider, as a chat asks for just one
        // of them.
        for (const char* path : {"/api/ai/chat", "/v1/chat/completions", "/api/chat"})
            server.reply("POST", path, {200, "<html>"});
        auto answer = chat();
        ASSERT_FALSE(answer) << provider;
        // A 200 with a broken body is neither an "API error: " nor an "Ollama error: ", so no
        // prefix stands before the reader's text.
        EXPECT_EQ(answer.error(), "expected value at line 1 column 1") << provider;
    }
}

TEST_F(Chat, CustomSendsTheTemperatureAndTheTokenOnlyToTheMakersServer) {
    base::log::Capture capture;
    kerbwise::testing::ServiceDouble other; // an endpoint of someone else
    other.reply("POST", "/v1/chat/completions", {200, text_reply});

    // Nobody is signed in yet, and the custom provider works without a token where the cloud would
    // refuse. The whole number is written as 1.0 in the body but as 1 in the log line checked at
    // the end.
    configure("custom", other.base_url(), 1.0f);
    ASSERT_TRUE(chat());
    EXPECT_FALSE(other.last_request().has_header("Authorization"));
    EXPECT_EQ(
        other.last_request().body,
        R"({"model":"m","messages":[{"role":"user","content":"hi"}],"temperature":1.0,"max_tokens":256,"stream":false})");

    app.sign_in("tok");
    // The temperature is a float and must be written in its short form, 0.7, not with the digits
    // it would gain when widened to double. The empty tools list is sent as given.
    configure("custom", other.base_url());
    ASSERT_TRUE(chat(request(json::array({{{"role", "user"}, {"content", "hi"}}}), json::array())));
    EXPECT_FALSE(other.last_request().has_header("Authorization")); // the maker's token stays home
    EXPECT_EQ(other.last_request().body,
              R"({"model":"m","messages":[{"role":"user","content":"hi"}],"tools":[],)"
              R"("tool_choice":"auto","temperature":0.7,"max_tokens":256,"stream":false})");

    // The same provider at the maker's own address does carry the token, so the address decides
    // and not the provider's name.
    configure("custom", maker.base_url());
    ASSERT_TRUE(chat());
    EXPECT_EQ(maker.last_request().path, "/v1/chat/completions");
    EXPECT_EQ(maker.last_request().header("Authorization"), "Bearer tok");
    EXPECT_EQ(capture.messages("kerbwise::llm", Level::Debug),
              (std::vector<std::string>{"[LLM] Custom endpoint request: model=m, temp=1",
                                        "[LLM] Custom endpoint request: model=m, temp=0.7",
                                        "[LLM] Custom endpoint request: model=m, temp=0.7"}));
}

TEST_F(Chat, CloudChatGoesOnlyToTheMakersServer) {
    kerbwise::testing::ServiceDouble other; // a server of someone else
    other.reply("POST", "/api/ai/chat", {200, text_reply});
    std::string maker_port = maker.base_url().substr(maker.base_url().rfind(':') + 1);
    app.sign_in("tok");
    for (const std::string& endpoint : {other.base_url(), "http://localhost:" + maker_port,
                                        maker.base_url() + "@" + other.base_url().substr(7),
                                        "https://127.0.0.1:" + maker_port, std::string("not a url")}) {
        configure("cloud", endpoint);
        EXPECT_EQ(
            chat(),
            base::refuse("Cloud chat refused: the session token goes only to the maker's server, not to " +
                         endpoint));
    }
    ASSERT_EQ(app.invoke("clear_auth_token"), "null");
    // With no token present the refusal still names the endpoint and not the missing sign-in,
    // which fixes the order of the two checks.
    configure("cloud", other.base_url()); // the endpoint is refused before the token is looked for
    EXPECT_EQ(chat(),
              base::refuse("Cloud chat refused: the session token goes only to the maker's server, not to " +
                           other.base_url()));
    // Checked on both servers, since a refusal must come before any request leaves.
    EXPECT_TRUE(other.requests().empty());
    EXPECT_TRUE(maker.requests().empty());

    // The maker's own address still works afterwards, so the refusals above came from the
    // endpoints alone.
    app.sign_in("tok");
    configure("cloud", maker.base_url());
    ASSERT_TRUE(chat());
    EXPECT_EQ(maker.last_request().header("Authorization"), "Bearer tok");
}

TEST_F(Chat, OllamaSendsRoleAndContentOnlyAndNoToken) {
    base::log::Capture capture;
    app.sign_in("tok");
    configure("ollama", local.base_url());
    // The message with role "tool" is dropped and the one with "Tool" stays, as the comparison is
    // by exact case. The assistant's message loses its tool calls, and its null content is sent as
    // an empty string, unlike in the cloud form.
    json messages = json::parse(R"([
        {"role":"user","content":"hi"},
        {"role":"assistant","content":null,"tool_calls":[{"id":"c","function":{"name":"q","arguments":"{}"}}]},
        {"role":"tool","content":"R","tool_call_id":"c","name":"q"},
        {"role":"Tool","content":"kept"}])");
    // A valid tool is offered, yet the body below has no tools member.
    EXPECT_EQ(chat(request(
                  messages,
                  json::parse(
                      R"([{"type":"function","function":{"name":"n","description":"d","parameters":{}}}])"))),
              R"({"content":"Hello","tool_calls":null,"finish_reason":"stop"})");
    auto seen = local.last_request();
    EXPECT_EQ(seen.path, "/api/chat");
    EXPECT_FALSE(seen.has_header("Authorization"));
    EXPECT_EQ(seen.header("Content-Type"), "application/json");
    // Temperature and token limit move into "options", where max_tokens 256 is called num_predict.
    EXPECT_EQ(
        seen.body,
        R"({"model":"m","messages":[{"role":"user","content":"hi"},{"role":"assistant","content":""},)"
        R"({"role":"Tool","content":"kept"}],"stream":false,"options":{"temperature":0.7,"num_predict":256}})");
    // The cloud and custom chats write a debug line with the model, but this one writes none.
    EXPECT_TRUE(capture.messages("kerbwise::llm", Level::Debug).empty());
}

TEST_F(Chat, TheEndpointIsJoinedAsGiven) {
    app.sign_in("tok");
    // The closing slash does not change the origin, so the endpoint is accepted. Nothing trims it
    // either: the slash and "/api/ai/chat" give "//api/ai/chat".
    configure("cloud", maker.base_url() + "/");
    EXPECT_EQ(chat(),
              base::refuse("API error: no reply scripted")); // the double knows only the single-slash path
    EXPECT_EQ(maker.last_request().target, "//api/ai/chat");
}

TEST_F(Chat, NoResponseHeadIsARequestFailure) {
    kerbwise::testing::HangUpListener hang_up;
    kerbwise::testing::ServiceDouble silent;
    silent.reply("POST", "/api/chat", {200, "{}", "application/json", ReplyEnding::StallBeforeHead});
    // Three ways to get no response head: nobody listens, the connection is closed, or the server
    // takes the request and stays silent.
    for (const std::string& endpoint :
         {desktop::testing::address_without_listener(), hang_up.base_url(), silent.base_url()}) {
        configure("ollama", endpoint);
        auto answer = chat();
        ASSERT_FALSE(answer) << endpoint;
        EXPECT_TRUE(answer.error().starts_with("Request failed: ")) << answer.error();
        // Some reason must follow the prefix. Its wording differs between the three cases, so only
        // its presence is checked.
        EXPECT_GT(answer.error().size(), std::string("Request failed: ").size());
    }
    // A token holding a line break never leaves as a header.
    app.sign_in("a\r\nX-Injected: 1");
    // Taking the token into the configuration succeeds; the refusal comes when the request is
    // made, and it names the header without repeating the value.
    configure("cloud", maker.base_url());
    EXPECT_EQ(chat(), base::refuse("Request failed: invalid value for header Authorization"));
    EXPECT_TRUE(maker.requests().empty());
}

TEST_F(Chat, ChatsAndSettingsWaitForTheChatInFlight) {
    app.sign_in("tok");
    configure("cloud", maker.base_url());
    // Holds back the replies, so the first chat stays in flight until release.
    maker.hold();
    auto first = app.start("chat_with_llm", request());
    // Without this wait the settings command could reach the state before the first chat does, and
    // the order checked below would be left to chance.
    ASSERT_TRUE(maker.wait_for_requests(1));
    auto settings = app.start("set_llm_config", {{"config",
                                                  {{"provider_type", "cloud"},
                                                   {"endpoint", maker.base_url()},
                                                   {"model", "newer"},
                                                   {"temperature", 1},
                                                   {"max_tokens", 9}}}});
    EXPECT_TRUE(kerbwise::testing::still_waiting(settings));
    // Started after the settings command is known to be waiting, so that both must line up behind
    // it.
    auto second = app.start("chat_with_llm", request());
    auto reading = app.start("get_llm_config");
    EXPECT_TRUE(kerbwise::testing::still_waiting(second));
    EXPECT_TRUE(kerbwise::testing::still_waiting(reading));
    // The second chat has not reached the server: it waits inside the program and not for a reply.
    EXPECT_EQ(maker.requests().size(), 1u);
    maker.release();
    EXPECT_TRUE(first.wait());
    EXPECT_EQ(settings.wait(), "null");
    EXPECT_TRUE(second.wait());
    // The reading shows the new values, so it ran after the settings command it had queued behind.
    // The temperature, given as the integer 1, comes back as 1.0.
    EXPECT_EQ(reading.wait(), R"({"provider_type":"cloud","endpoint":")" + maker.base_url() +
                                  R"(","model":"newer","temperature":1.0,"max_tokens":9})");
    auto requests = maker.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The chat in flight kept the model it started with, and the one queued behind the settings
    // used the new one, so a change never lands in the middle of a chat.
    EXPECT_TRUE(requests[0].body.starts_with(R"({"model":"m",)"));
    EXPECT_TRUE(requests[1].body.starts_with(R"({"model":"newer",)")) << requests[1].body;
    EXPECT_EQ(maker.connections(), 1u); // one client, one connection for every chat
}

} // namespace
