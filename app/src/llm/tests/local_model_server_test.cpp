// The local model server's commands against a stand-in on an ephemeral port,
// with nothing listening, and (when the port is free) on port 11434 itself.

#include "kerbwise/llm/llm_commands.hpp"
#include "support/command_harness.hpp"
#include "support/loopback_server.hpp"
#include "support/service_double.hpp"

#include <gtest/gtest.h>

namespace {

using kerbwise::testing::Reply;

// Runs the check, list and pull commands against a model server whose address each test picks. A
// test first calls provide with that address, which registers the commands on the harness's
// router, and then invokes them by name through the same harness. Results are compared as JSON
// text or as a refusal with its error text. No test here signs in, so these commands have to work
// without a session token.
class LocalModelServer : public ::testing::Test {
  protected:
    void provide(std::string server) {
        kerbwise::llm::AssistantSettings settings{"https://api.maker.example", "voice", std::move(server),
                                                  kerbwise::testing::quick_client_options()};
        // A failed assertion returns from this helper alone, so the calling test would still carry
        // on to its invokes.
        ASSERT_TRUE(kerbwise::llm::provide_llm_commands(app.router, settings, app.session_token));
    }

    kerbwise::testing::CommandHarness app;
};

TEST_F(LocalModelServer, NothingListening) {
    provide(desktop::testing::address_without_listener());
    EXPECT_EQ(app.invoke("check_ollama"), "false");
    auto listed = app.invoke("list_ollama_installed_models");
    ASSERT_FALSE(listed);
    // Only the text up to the port is compared, so the test does not depend on which port was
    // picked.
    EXPECT_TRUE(
        listed.error().starts_with("Failed to connect to Ollama: Failed to connect to 127.0.0.1 port"))
        << listed.error();
    auto pulled = app.invoke("pull_ollama", {{"modelName", "llama3"}});
    ASSERT_FALSE(pulled);
    EXPECT_TRUE(pulled.error().starts_with("Failed to pull model: Failed to connect")) << pulled.error();
}

TEST_F(LocalModelServer, CheckListAndPull) {
    kerbwise::testing::ServiceDouble server;
    provide(server.base_url());
    // The chat's endpoint pointing elsewhere changes nothing here.
    ASSERT_EQ(app.invoke("set_llm_config", {{"config",
                                             {{"provider_type", "ollama"},
                                              {"endpoint", "http://192.0.2.1:1"},
                                              {"model", "m"},
                                              {"temperature", 1},
                                              {"max_tokens", 1}}}}),
              "null");

    EXPECT_EQ(app.invoke("check_ollama"), "false"); // 404: nothing scripted
    // A 200 is enough for "true": the body is not JSON, so the check cannot rest on parsing it.
    server.reply("GET", "/api/version", {200, "not even json"});
    EXPECT_EQ(app.invoke("check_ollama"), "true");

    struct Case {
        Reply reply;
        base::CommandResult answer;
    };
    // Entries without a string name are skipped and the rest keep their order, so five entries
    // give two names. A missing or non-array "models" counts as an empty list. Only a body that is
    // not JSON, or a failing status even with a good list in it, is refused.
    const std::vector<Case> listings = {
        {{200, R"({"models":[{"size":1},{"name":7},{"name":"llama3:latest"},"x",{"name":"qwen"}]})"},
         R"(["llama3:latest","qwen"])"},
        {{200, R"({"other":[]})"}, "[]"},
        {{200, R"({"models":{"name":"x"}})"}, "[]"},
        {{200, R"([1,2])"}, "[]"},
        {{200, "{"}, base::refuse("EOF while parsing an object at line 1 column 1")},
        {{500, R"({"models":[{"name":"x"}]})"}, base::refuse("Ollama not available")},
    };
    for (const auto& c : listings) {
        server.reply("GET", "/api/tags", c.reply);
        EXPECT_EQ(app.invoke("list_ollama_installed_models"), c.answer) << c.reply.body;
    }

    server.reply("POST", "/api/pull", {200, "whatever"});
    EXPECT_EQ(app.invoke("pull_ollama", {{"modelName", "llama3"}}), "null");
    EXPECT_EQ(server.last_request().body, R"({"name":"llama3","stream":false})");
    EXPECT_EQ(server.last_request().header("Content-Type"), "application/json");
    EXPECT_FALSE(server.last_request().has_header("Authorization"));
    // An empty model name is not refused locally; it goes out as it is, and the 200 scripted above
    // still answers.
    EXPECT_EQ(app.invoke("pull_ollama", {{"modelName", ""}}), "null");
    EXPECT_EQ(server.last_request().body, R"({"name":"","stream":false})");
    server.reply("POST", "/api/pull", {500, "pull model manifest: file does not exist", "text/plain"});
    EXPECT_EQ(app.invoke("pull_ollama", {{"modelName", "nope"}}),
              base::refuse("Failed to pull model: pull model manifest: file does not exist"));
    // With an empty error body only the prefix is left, trailing space included.
    server.reply("POST", "/api/pull", {404, ""});
    EXPECT_EQ(app.invoke("pull_ollama", {{"modelName", "nope"}}), base::refuse("Failed to pull model: "));
    EXPECT_EQ(app.invoke("pull_ollama", {{"modelName", 3}}),
              base::refuse("invalid args `modelName` for command `pull_ollama`: invalid type: integer `3`, "
                           "expected a string"));
}

TEST_F(LocalModelServer, TheRealPortOfThisMachine) {
    kerbwise::testing::ServiceDouble server(11434);
    // Another process, such as a running Ollama, may hold the fixed port, so the test is skipped
    // rather than failed.
    if (!server.bound())
        GTEST_SKIP() << "port 11434 is in use here";
    // The answer is "true" only if the built-in default address leads to port 11434, where the
    // double listens.
    provide(std::string(kerbwise::llm::default_local_model_server));
    server.reply("GET", "/api/version", {200, R"({"version":"0.1.0"})"});
    EXPECT_EQ(app.invoke("check_ollama"), "true");
}

} // namespace
