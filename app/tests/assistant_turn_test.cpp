// One assistant turn in the real program, against a loopback maker's server:
// the driver types a question into the chat; the model is asked with the
// character's system prompt first (the server's own instructions appended),
// the conversation so far and every tool the assistant offers; the reply's
// rich blocks are shown and kept with the message. The server's instructions
// are asked for with the driver's token, and not again when the chat screen
// comes back within five minutes. A start with another maker's server after
// a first one chats with the new server. Closing the window right after a
// reply or a change loses nothing of it. A reply the markdown renderer cannot
// take in is drawn as plain text, and neither it nor its reload takes the
// page down.

#include "support/page_state.hpp"
#include "support/real_app_test.hpp"
#include "support/service_double.hpp"
#include "test_support/eventually.hpp"

#include <gtest/gtest.h>

namespace {

using kerbwise::testing::SeenRequest;
using kerbwise::testing::ServiceDouble;
using kerbwise::testing::WebDriver;
using test_support::eventually;

constexpr const char* token = "turn-token";
constexpr const char* server_instructions = "Call the driver by first name.";
constexpr const char* question = "What were my last two laps?";
constexpr const char* reply_text =
    "Your last two laps:\n\n"
    "```rich:table\n"
    "{\"headers\":[\"Lap\",\"Time\"],\"rows\":[[\"11\",\"1:58.412\"],[\"12\",\"1:58.377\"]]}\n"
    "```";

nlohmann::json earlier_exchange() {
    using namespace kerbwise::testing;
    const long long at = 1'765'000'000'000;
    return conversations_state(stored_conversation(
        "conv-stint", "Stint",
        nlohmann::json::array({stored_message("m1", "user", "Box this lap?", at),
                               stored_message("m2", "assistant", "Stay out, one more lap.", at + 1000)})));
}

class AssistantTurn : public kerbwise::testing::RealAppTest {
  protected:
    static void SetUpTestSuite() {
        using namespace kerbwise::testing;
        maker = std::make_unique<ServiceDouble>();
        maker->reply(
            "GET", "/api/ai/system-prompt",
            {200,
             nlohmann::json{{"hasUpdate", true}, {"prompt", server_instructions}, {"version", "7"}}.dump()});
        maker->reply(
            "POST", "/api/ai/chat",
            {200,
             nlohmann::json{{"choices", nlohmann::json::array(
                                            {{{"message", {{"role", "assistant"}, {"content", reply_text}}},
                                              {"finish_reason", "stop"}}})}}
                 .dump()});
        maker->reply("GET", "/api/kw/profile",
                     {200, nlohmann::json{{"user", {{"email", "d@example.com"}, {"name", "Dana"}}}}.dump()});
        maker->reply("GET", "/api/auth/get-session",
                     {200, nlohmann::json{{"user", {{"email", "d@example.com"}, {"name", "Dana"}}},
                                          {"session", {{"token", token}}}}
                               .dump()});
        start_app(
            {.maker_server = maker->base_url(),
             .local_storage = {
                 {stored_sign_in_key, stored_sign_in(token, {{"email", "d@example.com"}, {"name", "Dana"}})},
                 {conversations_key, persisted_store(earlier_exchange(), 0)},
             }});
    }
    static void TearDownTestSuite() {
        RealAppTest::TearDownTestSuite();
        maker.reset();
    }

    static std::vector<SeenRequest> requests(const std::string& method, const std::string& path) {
        std::vector<SeenRequest> found;
        for (auto& request : maker->requests())
            if (request.method == method && request.path == path)
                found.push_back(std::move(request));
        return found;
    }

    static nlohmann::json page_value(const std::string& expression) {
        return app().in("main").run("done(" + expression + ")").value_or(nlohmann::json("webdriver failed"));
    }
    static bool page_shows(const std::string& selector) {
        return page_value("!!document.querySelector(" + nlohmann::json(selector).dump() + ")") == true;
    }
    // A click as the driver's hand gives it, on the first element that matches.
    static bool click(const std::string& selector) {
        auto point = real().screen_point_of("main", selector);
        return point && real().input().click(*point);
    }

    static inline std::unique_ptr<ServiceDouble> maker;
};

TEST_F(AssistantTurn, ATypedQuestionReachesTheModelWithThePromptHistoryAndToolsAndItsTableIsShownAndKept) {
    ASSERT_TRUE(eventually([] { return page_shows("input[placeholder='Type a message...']"); }))
        << app().log();
    ASSERT_TRUE(click("input[placeholder='Type a message...']"));
    ASSERT_TRUE(real().input().type(question));
    ASSERT_TRUE(real().input().key_tap("Return"));
    ASSERT_TRUE(eventually([] { return requests("POST", "/api/ai/chat").size() == 1; })) << app().log();

    const auto chat = requests("POST", "/api/ai/chat")[0];
    EXPECT_EQ(chat.header("Authorization"), std::string("Bearer ") + token);
    auto body = nlohmann::json::parse(chat.body);
    const auto& messages = body["messages"];
    ASSERT_EQ(messages.size(), 4u) << body.dump();
    EXPECT_EQ(messages[0]["role"], "system");
    EXPECT_TRUE(
        messages[0]["content"].get<std::string>().ends_with(std::string("\n\n") + server_instructions));
    EXPECT_EQ(messages[1], (nlohmann::json{{"role", "user"}, {"content", "Box this lap?"}}));
    EXPECT_EQ(messages[2], (nlohmann::json{{"role", "assistant"}, {"content", "Stay out, one more lap."}}));
    EXPECT_EQ(messages[3], (nlohmann::json{{"role", "user"}, {"content", question}}));
    // Every tool the assistant has, in the order it registered them.
    EXPECT_EQ(body["tool_choice"], "auto");
    ASSERT_EQ(body["tools"].size(), 52u);
    EXPECT_EQ(body["tools"].front()["function"]["name"], "web_search");
    EXPECT_EQ(body["tools"].back()["function"]["name"], "get_competitor_consistency");
    for (const auto& tool : body["tools"]) {
        EXPECT_EQ(tool["type"], "function");
        EXPECT_TRUE(tool["function"]["description"].is_string() && tool["function"]["parameters"].is_object())
            << tool.dump();
    }

    // The reply's table is drawn from its block, and the block is kept with the message.
    EXPECT_TRUE(eventually([] { return page_value("document.querySelectorAll('table td').length") == 4; }))
        << page_value("document.body.innerText");
    EXPECT_TRUE(eventually([] {
        auto stored = page_value(R"(JSON.parse(localStorage.getItem('norvella-conversations'))
            .state.currentConversation.messages.at(-1))");
        return stored.is_object() && stored["role"] == "assistant" && stored["richContent"].is_array() &&
               !stored["richContent"].empty();
    }));
    auto saved = app().save_screenshot("main", "reply-with-table");
    ASSERT_TRUE(saved) << saved.error();
}

TEST_F(AssistantTurn, TheServersInstructionsAreAskedForWithTheTokenAndNotAgainWithinFiveMinutes) {
    ASSERT_TRUE(eventually([] { return requests("GET", "/api/ai/system-prompt").size() == 1; }))
        << app().log();
    EXPECT_EQ(requests("GET", "/api/ai/system-prompt")[0].header("Authorization"),
              std::string("Bearer ") + token);

    // Signing out and in again brings the chat screen back: it asks nothing new.
    ASSERT_TRUE(click("button[title='Profile']"));
    ASSERT_TRUE(eventually([] {
        return page_value("[...document.querySelectorAll('button')].some(b => "
                          "b.textContent.trim() === 'Sign Out')") == true;
    }));
    ASSERT_TRUE(app().in("main").run(R"(
        [...document.querySelectorAll('button')].find(b => b.textContent.trim() === 'Sign Out').click();
        done(true);)"));
    ASSERT_TRUE(eventually(
        [] { return page_value("document.querySelector('[data-shell=main]').dataset.view") == "sign-in"; }));
    ASSERT_TRUE(app().in("main").run(R"(
        [...document.querySelectorAll('button')].find(b => b.textContent.includes('Sign in with Token')).click();
        done(true);)"));
    ASSERT_TRUE(eventually([] { return page_shows("[placeholder='Paste your session token...']"); }));
    ASSERT_TRUE(click("[placeholder='Paste your session token...']"));
    ASSERT_TRUE(real().input().type(token));
    ASSERT_TRUE(app().in("main").run(R"(
        [...document.querySelectorAll('button')].find(b => b.textContent.includes('Login with Token')).click();
        done(true);)"));
    ASSERT_TRUE(eventually([] {
        return page_value("document.querySelector('[data-shell=main]').dataset.view") == "main";
    })) << app().log();
    ASSERT_TRUE(eventually([] { return page_shows("input[placeholder='Type a message...']"); }));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(requests("GET", "/api/ai/system-prompt").size(), 1u);
}

// The model's answer to a chat request: the text alone.
kerbwise::testing::Reply chat_reply(const std::string& answer) {
    return {200, nlohmann::json{{"choices", nlohmann::json::array(
                                                {{{"message", {{"role", "assistant"}, {"content", answer}}},
                                                  {"finish_reason", "stop"}}})}}
                     .dump()};
}

// A loopback maker's server that signs the driver in and answers every question with the text.
std::unique_ptr<ServiceDouble> answering_server(const std::string& answer) {
    auto server = std::make_unique<ServiceDouble>();
    server->reply("POST", "/api/ai/chat", chat_reply(answer));
    server->reply("GET", "/api/kw/profile",
                  {200, nlohmann::json{{"user", {{"email", "d@example.com"}, {"name", "Dana"}}}}.dump()});
    server->reply("GET", "/api/auth/get-session",
                  {200, nlohmann::json{{"user", {{"email", "d@example.com"}, {"name", "Dana"}}},
                                       {"session", {{"token", token}}}}
                            .dump()});
    return server;
}

std::size_t chats_with(ServiceDouble& server) {
    std::size_t count = 0;
    for (const auto& request : server.requests())
        count += request.method == "POST" && request.path == "/api/ai/chat" ? 1 : 0;
    return count;
}

class ChatAfterServerChange : public kerbwise::testing::RealAppTest {
  protected:
    static void SetUpTestSuite() {
        using namespace kerbwise::testing;
        first = answering_server("From the first server.");
        second = answering_server("From the second server.");
        // The settings record as a start with the first server stores it: its
        // chat endpoint is that start's base address.
        const nlohmann::json settings{{"settings",
                                       {{"llmProvider",
                                         {{"providerType", "cloud"},
                                          {"endpoint", first->base_url()},
                                          {"model", "gpt-5-mini"},
                                          {"temperature", 1},
                                          {"maxTokens", 1024}}}}}};
        start_app(
            {.maker_server = first->base_url(),
             .local_storage = {
                 {stored_sign_in_key, stored_sign_in(token, {{"email", "d@example.com"}, {"name", "Dana"}})},
                 {"norvella-settings", persisted_store(settings, 0)},
             }});
    }
    static void TearDownTestSuite() {
        RealAppTest::TearDownTestSuite();
        first.reset();
        second.reset();
    }

    static nlohmann::json page_value(const std::string& expression) {
        return app().in("main").run("done(" + expression + ")").value_or(nlohmann::json("webdriver failed"));
    }
    static bool ask(const std::string& text) {
        if (!eventually([] {
                return page_value("!!document.querySelector(\"input[placeholder='Type a message...']\")") ==
                       true;
            }))
            return false;
        auto point = real().screen_point_of("main", "input[placeholder='Type a message...']");
        return point && real().input().click(*point) && real().input().type(text) &&
               real().input().key_tap("Return");
    }

    static inline std::unique_ptr<ServiceDouble> first;
    static inline std::unique_ptr<ServiceDouble> second;
};

TEST_F(ChatAfterServerChange, AStartWithAnotherServerChatsWithThatServer) {
    ASSERT_TRUE(ask("Which server is this?")) << app().log();
    ASSERT_TRUE(eventually([] { return chats_with(*first) == 1; })) << app().log();
    ASSERT_TRUE(eventually([] {
        return page_value("document.body.innerText.includes('From the first server.')") == true;
    })) << page_value("document.body.innerText");

    EXPECT_EQ(real().quit(), 0);
    real().use_maker_server(second->base_url());
    ASSERT_TRUE(real().start()) << app().log();
    ASSERT_TRUE(ask("And now?")) << app().log();
    ASSERT_TRUE(eventually([] { return chats_with(*second) == 1; })) << app().log();
    EXPECT_TRUE(eventually([] {
        return page_value("document.body.innerText.includes('From the second server.')") == true;
    })) << page_value("document.body.innerText");
    EXPECT_EQ(chats_with(*first), 1u);
    EXPECT_FALSE(app().log_shows("Cloud chat refused", std::chrono::milliseconds(0))) << app().log();
    auto saved = app().save_screenshot("main", "chat-after-server-change");
    ASSERT_TRUE(saved) << saved.error();
}

// A suite's program, signed in, against a maker's server that answers every
// question with the text.
class AnsweredChat : public kerbwise::testing::RealAppTest {
  protected:
    static void start_answered(const std::string& answer) {
        using namespace kerbwise::testing;
        server = answering_server(answer);
        start_app({.maker_server = server->base_url(),
                   .local_storage = {{stored_sign_in_key, stored_sign_in(token, {{"email", "d@example.com"},
                                                                                 {"name", "Dana"}})}}});
    }
    static void TearDownTestSuite() {
        RealAppTest::TearDownTestSuite();
        server.reset();
    }
    static inline std::unique_ptr<ServiceDouble> server;
};

// The page writes each of its stores at most once a second, and what waits
// when the window closes: the driver may close it right after a reply or a
// change, and nothing of it is lost.
class ClosingTheWindow : public AnsweredChat {
  protected:
    static void SetUpTestSuite() { start_answered("Box at the end of this lap."); }
};

TEST_F(ClosingTheWindow, RightAfterAReplyKeepsTheQuestionAndItsReply) {
    auto shows = [](const std::string& text) {
        return app()
                   .in("main")
                   .run("done(document.body.innerText)")
                   .value_or("")
                   .get<std::string>()
                   .find(text) != std::string::npos;
    };
    ASSERT_TRUE(eventually([] {
        return app().in("main").run(
                   "done(!!document.querySelector(\"input[placeholder='Type a message...']\"))") ==
               nlohmann::json(true);
    }));
    auto field = real().screen_point_of("main", "input[placeholder='Type a message...']");
    ASSERT_TRUE(field && real().input().click(*field) && real().input().type("When do I pit?") &&
                real().input().key_tap("Return"));
    ASSERT_TRUE(eventually([&] { return shows("Box at the end of this lap."); })) << app().log();

    EXPECT_EQ(real().quit(), 0);
    ASSERT_TRUE(real().start()) << app().log();
    EXPECT_TRUE(eventually([&] { return shows("When do I pit?") && shows("Box at the end of this lap."); }))
        << app().in("main").run("done(localStorage.getItem('norvella-conversations'))").value_or("").dump();
    auto saved = app().save_screenshot("main", "reply-kept-after-close");
    ASSERT_TRUE(saved) << saved.error();
}

TEST_F(ClosingTheWindow, RightAfterTwoChangesInOneSecondKeepsTheLastOne) {
    // Two coaching levels chosen within one second: the first is written at
    // once, the second waits for the end of that second, and the window
    // closes before it comes. The page's timers are held from the second
    // choice on, so that however long the close takes, that second does not
    // end before it.
    auto stored_first = app().in("main").run(R"(
        const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
        const stored = () => JSON.parse(localStorage.getItem('norvella-settings') ?? 'null')?.state?.settings?.coachingLevel;
        (async () => {
            if (!document.querySelector('[data-data-panel]')) document.querySelector('[aria-label="Open panel"]').click();
            while (!document.querySelector('[data-tab=coaching]')) await wait(20);
            document.querySelector('[data-tab=coaching]').click();
            while (!document.querySelector('[data-level=high]')) await wait(20);
            document.querySelector('[data-level=high]').click();
            while (stored() !== 'high') await wait(5);
            window.setTimeout = () => 0;
            document.querySelector('[data-level=low]').click();
            done(stored());
        })();)");
    ASSERT_TRUE(stored_first) << stored_first.error();
    ASSERT_EQ(*stored_first, "high") << "the second choice waits for the end of the second";

    EXPECT_EQ(real().quit(), 0);
    ASSERT_TRUE(real().start()) << app().log();
    auto stored = app().in("main").run("done(JSON.parse(localStorage.getItem('norvella-settings') ?? "
                                       "'null')?.state?.settings?.coachingLevel ?? null)");
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(*stored, "low");
}

// A reply of block quotes nested 20,000 deep, which the markdown renderer
// cannot take in, and then one of a 1 MB line marked up word by word: each is
// drawn as plain text in its bubble, the page stays in use, and a reload,
// which draws the stored replies again, shows the chat.
class HostileReply : public AnsweredChat {
  protected:
    static void SetUpTestSuite() { start_answered(std::string(20'000, '>') + " Box this lap."); }
    static nlohmann::json page_value(const std::string& expression) {
        return app().in("main").run("done(" + expression + ")").value_or(nlohmann::json("webdriver failed"));
    }
    // Whether a chat bubble shows the text as it stands.
    static bool bubble_shows(const std::string& text) {
        return page_value(
                   "[...document.querySelectorAll('[data-message]')].some(m => m.textContent.includes(" +
                   nlohmann::json(text).dump() + "))") == true;
    }
};

TEST_F(HostileReply, IsDrawnAsPlainTextAndNeitherItNorAReloadTakesThePageDown) {
    const std::string input = "input[placeholder='Type a message...']";
    ASSERT_TRUE(
        eventually([&] { return page_value("!!document.querySelector(\"" + input + "\")") == true; }));
    auto field = real().screen_point_of("main", input);
    ASSERT_TRUE(field && real().input().click(*field) && real().input().type("How deep is it?") &&
                real().input().key_tap("Return"));
    ASSERT_TRUE(eventually([] { return chats_with(*server) == 1; })) << app().log();

    const std::string quoted = std::string(40, '>') + " Box this lap.";
    ASSERT_TRUE(eventually([&] { return bubble_shows(quoted); })) << app().log();
    EXPECT_EQ(page_value("document.querySelectorAll('blockquote').length"), 0);
    EXPECT_EQ(page_value("document.querySelector('[data-shell=main]').dataset.view"), "main");
    // The page takes the driver's keys again.
    ASSERT_TRUE(real().input().click(*field) && real().input().type("Still there?"));
    EXPECT_TRUE(eventually(
        [&] { return page_value("document.querySelector(\"" + input + "\").value") == "Still there?"; }));
    auto saved = app().save_screenshot("main", "hostile-reply");
    ASSERT_TRUE(saved) << saved.error();

    std::string line;
    while (line.size() < 1'000'000)
        line += "**flat out** through _Eau Rouge_, ";
    server->reply("POST", "/api/ai/chat", chat_reply(line + "box now."));
    ASSERT_TRUE(real().input().key_tap("Return"));
    ASSERT_TRUE(eventually([&] { return bubble_shows("_Eau Rouge_, box now."); })) << app().log();
    EXPECT_EQ(page_value("document.querySelectorAll('[data-message] strong').length"), 0);
    saved = app().save_screenshot("main", "reply-of-one-long-line");
    ASSERT_TRUE(saved) << saved.error();

    ASSERT_TRUE(app().reload("main")) << app().log();
    EXPECT_TRUE(eventually([&] {
        return bubble_shows("How deep is it?") && bubble_shows(quoted) &&
               bubble_shows("_Eau Rouge_, box now.");
    })) << page_value("document.body.innerText.slice(0, 500)");
    EXPECT_EQ(page_value("!!document.querySelector('[data-screen-failed]')"), false);
    saved = app().save_screenshot("main", "hostile-reply-after-reload");
    ASSERT_TRUE(saved) << saved.error();
}

} // namespace
