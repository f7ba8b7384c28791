// One assistant turn in the real program, against a loopback maker's server:
// the driver types a question into the chat; the model is asked with the
// character's system prompt first (the server's own instructions appended),
// the conversation so far and every tool the assistant offers; the reply's
// rich blocks are shown and kept with the message. The server's instructions
// are asked for with the driver's token, and not again when the chat screen
// comes back within five minutes.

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

} // namespace
