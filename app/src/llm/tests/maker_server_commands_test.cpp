// The maker's server tool, speech and transcription calls against a
// stand-in: exact bodies and headers, the session token held for the whole
// exchange (so calls run in the order they were made), and every failure text.

#include "kerbwise/llm/llm_commands.hpp"
#include "support/command_harness.hpp"
#include "support/service_double.hpp"

#include <gtest/gtest.h>

namespace {

using kerbwise::testing::Reply;
using kerbwise::testing::ReplyEnding;
using nlohmann::json;

// Drives the tool, speech and transcription commands through the harness's router to a double of
// the maker's server. Each test scripts a reply for a path, invokes a command, and then compares
// both the answer and the request the double recorded. The commands need a session token, so a
// test signs in first unless it checks the refusal without one. A scripted reply stays in force
// for its path until another replaces it, which lets several calls share one.
constexpr const char* default_voice = "21m00Tcm4TlvDq8ikWAM";

class MakerServerCalls : public ::testing::Test {
  protected:
    // The double is already running when this executes, because members are constructed before
    // SetUp, so its base URL can go into the settings. The local model server address is only a
    // filler, as no test here calls those commands.
    void SetUp() override {
        kerbwise::llm::AssistantSettings settings{maker.base_url(), default_voice, "http://127.0.0.1:1",
                                                  kerbwise::testing::quick_client_options()};
        ASSERT_TRUE(kerbwise::llm::provide_llm_commands(app.router, settings, app.session_token));
    }

    // Declared before the harness so that it is destroyed after it, and the server outlives
    // whatever the harness still holds.
    kerbwise::testing::ServiceDouble maker;
    kerbwise::testing::CommandHarness app;
};

TEST_F(MakerServerCalls, NothingLeavesWithoutASessionToken) {
    const json wav = json::array({82, 73, 70, 70});
    // All the arguments are well formed, so the refusal can only come from the missing token.
    for (auto [name, args] : std::vector<std::pair<std::string, json>>{
             {"cloud_tool_call", {{"toolName", "web_search"}, {"args", {{"query", "x"}}}}},
             {"text_to_speech", {{"text", "hi"}}},
             {"transcribe_audio", {{"audioData", wav}}}})
        EXPECT_EQ(app.invoke(name, args), base::refuse("Not authenticated. Please log in first.")) << name;
    // The refusal must come before any network traffic, not from the server's answer.
    EXPECT_TRUE(maker.requests().empty());
}

TEST_F(MakerServerCalls, ToolCallSendsSortedJsonAndAnswersTheReplySorted) {
    app.sign_in("tok");
    // The reply's keys are deliberately out of order, at the top level and inside "results", to
    // show that the answer is parsed and written again with sorted keys at each depth.
    maker.reply("POST", "/api/ai/tools",
                {200, R"({"source":"web","answer":null,"results":[{"url":"u","source":"s"}]})"});
    EXPECT_EQ(app.invoke("cloud_tool_call",
                         {{"toolName", "web_search"}, {"args", {{"query", "q"}, {"numResults", 3}}}}),
              R"({"answer":null,"results":[{"source":"s","url":"u"}],"source":"web"})");
    auto seen = maker.last_request();
    EXPECT_EQ(seen.path, "/api/ai/tools");
    EXPECT_EQ(seen.body, R"({"args":{"numResults":3,"query":"q"},"tool":"web_search"})");
    EXPECT_EQ(seen.header("Authorization"), "Bearer tok");
    EXPECT_EQ(seen.header("Content-Type"), "application/json");

    // The reply need not be an object; an array is passed on as well.
    maker.reply("POST", "/api/ai/tools", {200, "[1,\"two\"]"});
    // An explicit null for args is forwarded as null, while leaving the key out, as below, is
    // refused before anything is sent.
    EXPECT_EQ(app.invoke("cloud_tool_call", {{"toolName", "iracing_data"}, {"args", nullptr}}),
              R"([1,"two"])");
    EXPECT_EQ(maker.last_request().body, R"({"args":null,"tool":"iracing_data"})");
    EXPECT_EQ(app.invoke("cloud_tool_call", {{"toolName", "t"}}),
              base::refuse("invalid args `args` for command `cloud_tool_call`: command cloud_tool_call "
                           "missing required key args"));
}

TEST_F(MakerServerCalls, SpeechBodiesByProvider) {
    app.sign_in("tok");
    // The explicit length of 5 keeps the zero byte and the 0xFF after it; without it the string
    // would end after "ID3". The audio has to come through as raw bytes, not as text.
    maker.reply("POST", "/api/ai/speech", {200, std::string("ID3\0\xFF", 5), "audio/mpeg"});
    const std::string openai_nova =
        R"({"input":"Box box","model":"tts-1","provider":"openai","response_format":"mp3","voice":"nova"})";
    struct Case {
        json args;
        std::string body;
    };
    // An absent voice and a null one both mean the default, but an empty string is a real value
    // and is sent as it is. Only the exact lower-case "elevenlabs" selects that provider:
    // "ElevenLabs" and "azure" both fall back to the openai body. The elevenlabs body carries no
    // model or response_format, and its default voice is the one from the settings.
    const std::vector<Case> cases = {
        {{{"text", "Box box"}}, openai_nova},
        {{{"text", "Box box"}, {"voice", nullptr}, {"voiceProvider", nullptr}}, openai_nova},
        {{{"text", "Box box"}, {"voiceProvider", "ElevenLabs"}}, openai_nova},
        {{{"text", "Box box"}, {"voiceProvider", "azure"}, {"voice", "alloy"}},
         R"({"input":"Box box","model":"tts-1","provider":"openai","response_format":"mp3","voice":"alloy"})"},
        {{{"text", "Box box"}, {"voice", ""}},
         R"({"input":"Box box","model":"tts-1","provider":"openai","response_format":"mp3","voice":""})"},
        {{{"text", "Box box"}, {"voiceProvider", "elevenlabs"}},
         std::string(R"({"input":"Box box","provider":"elevenlabs","voice":")") + default_voice + "\"}"},
        {{{"text", ""}, {"voiceProvider", "elevenlabs"}, {"voice", ""}},
         R"({"input":"","provider":"elevenlabs","voice":""})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app.invoke("text_to_speech", c.args), base::answer_bytes(std::string_view("ID3\0\xFF", 5)))
            << c.args.dump();
        EXPECT_EQ(maker.last_request().body, c.body) << c.args.dump();
    }
    EXPECT_EQ(maker.last_request().header("Authorization"), "Bearer tok");
}

TEST_F(MakerServerCalls, StatusesAndBrokenReplies) {
    app.sign_in("tok");
    const json tool_args{{"toolName", "t"}, {"args", json::object()}};
    const json speech_args{{"text", "hi"}};
    const json transcribe_args{{"audioData", json::array({1, 2})}};
    struct Case {
        const char* command;
        const char* path;
        Reply reply;
        base::CommandResult answer;
    };
    // A 401 gives the session text whatever the body holds; other failures give the command's own
    // prefix followed by the body. A 204 is a success, so speech answers zero bytes, while the two
    // commands that parse JSON fail on the empty text. When an error body is cut off midway its
    // partial text is dropped, leaving the bare prefix.
    const std::vector<Case> cases = {
        {"cloud_tool_call",
         "/api/ai/tools",
         {401, "anything"},
         base::refuse("Session expired. Please log in again.")},
        {"text_to_speech",
         "/api/ai/speech",
         {401, ""},
         base::refuse("Session expired. Please log in again.")},
        {"text_to_speech", "/api/ai/speech", {500, "x", "text/plain"}, base::refuse("TTS failed: x")},
        {"transcribe_audio", "/api/ai/transcribe", {503, ""}, base::refuse("Transcription failed: ")},
        {"cloud_tool_call",
         "/api/ai/tools",
         {422, "bad tool", "text/plain"},
         base::refuse("Cloud tool failed: bad tool")},
        {"text_to_speech", "/api/ai/speech", {204, ""}, base::answer_bytes(std::string_view())},
        {"cloud_tool_call",
         "/api/ai/tools",
         {204, ""},
         base::refuse("EOF while parsing a value at line 1 column 0")},
        {"transcribe_audio",
         "/api/ai/transcribe",
         {204, ""},
         base::refuse("EOF while parsing a value at line 1 column 0")},
        {"cloud_tool_call",
         "/api/ai/tools",
         {500, "half of it", "text/plain", ReplyEnding::CutMidBody},
         base::refuse("Cloud tool failed: ")},
    };
    for (const auto& c : cases) {
        maker.reply("POST", c.path, c.reply);
        std::string command = c.command;
        // Each command gets arguments it accepts, so the outcome depends on the scripted reply
        // alone.
        const json& args = command == "cloud_tool_call"  ? tool_args
                           : command == "text_to_speech" ? speech_args
                                                         : transcribe_args;
        EXPECT_EQ(app.invoke(command, args), c.answer) << command << " " << c.reply.status;
    }
    // A body cut off after a 2xx head: the client's own text, no prefix.
    maker.reply("POST", "/api/ai/speech", {200, "0123456789", "audio/mpeg", ReplyEnding::CutMidBody});
    // The double announces 10 bytes and the client reports 5 missing, so half the body arrived.
    // Partial audio must be refused, not answered.
    auto cut = app.invoke("text_to_speech", speech_args);
    ASSERT_FALSE(cut);
    EXPECT_TRUE(cut.error().starts_with("transfer closed with 5 bytes remaining")) << cut.error();
}

TEST_F(MakerServerCalls, TranscriptionSendsTheWavAsAFormPartAndReadsTheReplyLeniently) {
    app.sign_in("tok");
    std::string wav(1'100'000, '\0'); // above the size where curl asks for "100 Continue"
    // 7 and 256 share no factor, so each run of 256 bytes holds every byte value once: 0, 7, 14
    // and so on, with index 37 wrapping to 3. That includes the zero, line-break and dash bytes
    // that could upset a form body.
    for (std::size_t i = 0; i < wav.size(); ++i)
        wav[i] = static_cast<char>(i * 7 % 256);
    json bytes = json::array();
    // Reading through unsigned char keeps the numbers in 0 to 255. Where char is signed, a byte
    // such as 252 would otherwise become -4, which the command refuses.
    for (unsigned char c : wav)
        bytes.push_back(c);
    maker.reply("POST", "/api/ai/transcribe",
                {200, R"({"text":"box this lap","language":"en","duration":2})"});
    // Unlike the tool call, this answer has a fixed key order of text, language, duration, and the
    // whole number 2 is written as 2.0.
    EXPECT_EQ(app.invoke("transcribe_audio", {{"audioData", bytes}}),
              R"({"text":"box this lap","language":"en","duration":2.0})");
    auto seen = maker.last_request();
    EXPECT_TRUE(seen.header("Content-Type").starts_with("multipart/form-data; boundary="))
        << seen.header("Content-Type");
    EXPECT_EQ(seen.header("Authorization"), "Bearer tok");
    // Both counts are asserted first because the lookups below dereference what find returns.
    ASSERT_EQ(seen.parts.count("provider"), 1u);
    ASSERT_EQ(seen.parts.count("file"), 1u);
    // These references point into seen, so they must not be used once seen is assigned again
    // further down.
    const auto& provider = seen.parts.find("provider")->second;
    const auto& file = seen.parts.find("file")->second;
    // No sttProvider was given, so this is the default. As a plain form field it has neither a
    // filename nor a content type.
    EXPECT_EQ(provider.content, "whisper");
    EXPECT_EQ(provider.filename, "");
    EXPECT_EQ(provider.content_type, "");
    EXPECT_EQ(file.filename, "audio.wav");
    EXPECT_EQ(file.content_type, "audio/wav");
    // Comparing inside EXPECT_TRUE prints the short message on failure instead of more than a
    // megabyte of bytes.
    EXPECT_TRUE(file.content == wav) << "the audio changed on its way";
    // The same bytes as the bridge hands over a Uint8Array: one binary value.
    EXPECT_EQ(app.invoke("transcribe_audio",
                         {{"audioData", json::binary(std::vector<std::uint8_t>(wav.begin(), wav.end()))}}),
              R"({"text":"box this lap","language":"en","duration":2.0})");
    EXPECT_TRUE(maker.last_request().parts.find("file")->second.content == wav)
        << "the audio changed on its way";

    // Empty audio is not refused; it is still sent, as a file part with no content.
    EXPECT_EQ(app.invoke("transcribe_audio", {{"audioData", json::array()}, {"sttProvider", "deepgram"}}),
              R"({"text":"box this lap","language":"en","duration":2.0})");
    seen = maker.last_request();
    EXPECT_EQ(seen.parts.find("provider")->second.content, "deepgram");
    EXPECT_EQ(seen.parts.find("file")->second.content, "");

    struct Case {
        const char* reply;
        const char* answer;
    };
    // A field of the wrong type is treated as absent: text becomes empty, language and duration
    // become null. The string "2.5" is not converted to a number, and a reply that is not an
    // object yields all three defaults.
    const std::vector<Case> replies = {
        {R"({"text":5})", R"({"text":"","language":null,"duration":null})"},
        {R"(["text"])", R"({"text":"","language":null,"duration":null})"},
        {R"({"text":"a","duration":"2.5","language":7})", R"({"text":"a","language":null,"duration":null})"},
        {R"({"text":"a","duration":0.1})", R"({"text":"a","language":null,"duration":0.1})"},
    };
    for (const auto& c : replies) {
        maker.reply("POST", "/api/ai/transcribe", {200, c.reply});
        EXPECT_EQ(app.invoke("transcribe_audio", {{"audioData", json::array({1})}}), c.answer) << c.reply;
    }
    // Audio must be a list of whole numbers from 0 to 255, so 256, -1, 1.5 and a base64-like
    // string are each refused.
    for (json bad : {json("UklGRg=="), json::array({256}), json::array({-1}), json::array({1.5})}) {
        auto refused = app.invoke("transcribe_audio", {{"audioData", bad}});
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().starts_with("invalid args `audioData` for command `transcribe_audio`: "))
            << refused.error();
    }
}

TEST_F(MakerServerCalls, CallsRunOneAtATimeInTheOrderMade) {
    app.sign_in("tok");
    maker.reply("POST", "/api/ai/speech", {200, "a", "audio/mpeg"});
    // The double keeps back its replies from here until release, so the first call stays in flight
    // while the others are queued.
    maker.hold();
    auto first = app.start("text_to_speech", {{"text", "one"}});
    // The first request must have arrived before the second call starts, or the order checked
    // below would not be certain.
    ASSERT_TRUE(maker.wait_for_requests(1));
    auto second = app.start("text_to_speech", {{"text", "two"}});
    EXPECT_TRUE(kerbwise::testing::still_waiting(second));
    // Signing out needs the token that the running call holds, so it has to queue behind both
    // speech calls.
    auto sign_out = app.start("clear_auth_token");
    EXPECT_TRUE(kerbwise::testing::still_waiting(sign_out));
    EXPECT_EQ(maker.requests().size(), 1u);
    maker.release();
    EXPECT_EQ(first.wait(), base::answer_bytes(std::string_view("a")));
    // The second call still succeeds although the sign-out was already waiting, because it was
    // made earlier and so ran with the token in place.
    EXPECT_EQ(second.wait(), base::answer_bytes(std::string_view("a")));
    EXPECT_EQ(sign_out.wait(), "null");
    auto requests = maker.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[1].body.find("\"two\""), std::string::npos);
    // The sign-out has now taken effect, so a later call is refused.
    EXPECT_EQ(app.invoke("text_to_speech", {{"text", "three"}}),
              base::refuse("Not authenticated. Please log in first."));
}

TEST_F(MakerServerCalls, ATokenThatWouldBreakTheHeaderIsNeverSent) {
    // The line break would end the Authorization line and start a header of its own. Signing in
    // accepts the token; the refusal comes when a call tries to use it, before any request goes
    // out.
    app.sign_in("tok\r\nX-Injected: yes");
    EXPECT_EQ(app.invoke("text_to_speech", {{"text", "hi"}}),
              base::refuse("invalid value for header Authorization"));
    EXPECT_TRUE(maker.requests().empty());
}

} // namespace
