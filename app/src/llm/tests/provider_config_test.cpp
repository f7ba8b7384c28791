// The provider settings: defaults, the exact provider names, the bridge's
// type rules, the f32 temperature's written form, and the token copy that is
// taken but never answered.

#include "base/log.hpp"
#include "kerbwise/llm/llm_commands.hpp"
#include "support/command_harness.hpp"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

// Checks that the provider settings come back from get_llm_config as set_llm_config stored them,
// or unchanged when it refuses. Both commands work on state registered with the harness's router,
// so calls within a test build on each other, while each test starts afresh with its own harness.
// Nothing here contacts a server: the endpoints are only stored and read back.
class ProviderConfig : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(kerbwise::llm::provide_llm_commands(app.router, {"https://api.maker.example", "voice"},
                                                        app.session_token));
    }

    // Builds complete, valid arguments, so that a test can spoil one value and know that it caused
    // the refusal.
    static json config(json provider, json temperature = 0.5, json max_tokens = 100) {
        return {{"config",
                 {{"provider_type", provider},
                  {"endpoint", "http://localhost:11434"},
                  {"model", "llama3"},
                  {"temperature", temperature},
                  {"max_tokens", max_tokens}}}};
    }

    kerbwise::testing::CommandHarness app;
};

TEST_F(ProviderConfig, StartsWithTheMakersServer) {
    EXPECT_EQ(
        app.invoke("get_llm_config"),
        R"({"provider_type":"cloud","endpoint":"https://api.maker.example","model":"gpt-5-mini","temperature":1.0,"max_tokens":1024})");
    // A second harness is needed because the endpoint comes from the settings given at
    // registration. Both trailing slashes are removed, not just one.
    kerbwise::testing::CommandHarness slashed;
    ASSERT_TRUE(kerbwise::llm::provide_llm_commands(slashed.router, {"https://api.maker.example//", "voice"},
                                                    slashed.session_token));
    EXPECT_EQ(json::parse(*slashed.invoke("get_llm_config"))["endpoint"], "https://api.maker.example");
}

TEST_F(ProviderConfig, StoresTheSettingsAndATokenCopyItNeverShows) {
    // The capture has to exist before signing in, or the first message would be missed.
    base::log::Capture capture;
    app.sign_in("secret");
    EXPECT_EQ(app.invoke("set_llm_config", config("ollama", 0.7)), "null");
    // The temperature is held as f32, where 0.7 is really about 0.69999999; it must be written in
    // the short form, not widened to a longer decimal. The token does not appear in the answer.
    EXPECT_EQ(
        app.invoke("get_llm_config"),
        R"({"provider_type":"ollama","endpoint":"http://localhost:11434","model":"llama3","temperature":0.7,"max_tokens":100})");
    // Comparing the whole list also shows that no other message at this level, such as one with
    // the token's value, was logged under this name.
    EXPECT_EQ(capture.messages("kerbwise", base::log::Level::Info),
              std::vector<std::string>{"Auth token set"});
    EXPECT_EQ(capture.messages("kerbwise::llm", base::log::Level::Info),
              std::vector<std::string>{"LLM config updated"});

    // 1e39 is beyond the largest f32, about 3.4e38, so it becomes infinity, which JSON cannot
    // express and which is written as null. Zero tokens and empty strings are accepted as they
    // are.
    json empty = config("custom", 1e39, 0);
    empty["config"]["endpoint"] = "";
    empty["config"]["model"] = "";
    EXPECT_EQ(app.invoke("set_llm_config", empty), "null");
    EXPECT_EQ(app.invoke("get_llm_config"),
              R"({"provider_type":"custom","endpoint":"","model":"","temperature":null,"max_tokens":0})");
}

TEST_F(ProviderConfig, RefusalsLeaveTheSettingsInForce) {
    ASSERT_EQ(app.invoke("set_llm_config", config("ollama")), "null");
    const std::string before = *app.invoke("get_llm_config");
    struct Case {
        json args;
        const char* error;
    };
    // Provider names are matched exactly, without trimming or ignoring case. 4294967296 is 2 to
    // the power of 32, one more than a u32 can hold.
    const std::vector<Case> cases = {
        {config("Cloud"), "Invalid provider type"},
        {config(" cloud"), "Invalid provider type"},
        {config(""), "Invalid provider type"},
        {config("cloud", 0.5, -1),
         "invalid args `config` for command `set_llm_config`: invalid value: integer `-1`, expected u32"},
        {config("cloud", 0.5, 1.5), "invalid args `config` for command `set_llm_config`: invalid type: "
                                    "floating point `1.5`, expected u32"},
        {config("cloud", 0.5, 4294967296), "invalid args `config` for command `set_llm_config`: invalid "
                                           "value: integer `4294967296`, expected u32"},
        {config("cloud", "hot"),
         "invalid args `config` for command `set_llm_config`: invalid type: string \"hot\", expected f32"},
        {json{{"config", {{"provider_type", "cloud"}}}},
         "invalid args `config` for command `set_llm_config`: missing field `endpoint`"},
        {json::object(), "invalid args `config` for command `set_llm_config`: command set_llm_config missing "
                         "required key config"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app.invoke("set_llm_config", c.args), base::refuse(c.error)) << c.args.dump();
        // The stored provider is "ollama" and no case uses that name, so even a partly applied
        // config would show up here.
        EXPECT_EQ(app.invoke("get_llm_config"), before);
    }
}

} // namespace
