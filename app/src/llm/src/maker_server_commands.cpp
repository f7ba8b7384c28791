/*
 * Sends the assistant's tool calls, speech texts and recordings to the maker's server as the
 * signed-in user. The three commands take one path: they read their arguments, refusing at the
 * first that does not read, build a request without address or token, and pass it on as a
 * MakerCall. call_with_session_token then locks the session, completes the request and sends it,
 * and read_answer sorts the reply by status. The session lock is held through the exchange, so
 * these calls wait for one another.
 */
#include "kerbwise/llm/maker_server_commands.hpp"

#include "base/json/command_args.hpp"
#include "base/json/number_format.hpp"
#include "base/json/write.hpp"
#include "desktop/http_exchange.hpp"
#include "kerbwise/maker_server/maker_server.hpp"

#include <cstdint>
#include <functional>
#include <vector>

namespace kerbwise::llm {

namespace {

using ReadSuccess = std::function<base::CommandResult(const desktop::HttpResponse&)>;

// One call: its path below the maker's base, the prefix of its failures, the
// request (the token and address are added here) and what a 2xx reply answers.
struct MakerCall {
    // Path and prefix are views that own nothing: their text must live until the call has
    // finished.
    std::string_view path;
    std::string_view failure_prefix;
    desktop::HttpRequest request;
    // Runs for a 2xx status only, but that says nothing about the body, so each reader still
    // checks it.
    ReadSuccess read_success;
};

// A 401 gets the fixed session message and its body is ignored. Another failure shows the server's
// own text: a 500 with body "boom" is refused as the call's prefix followed by "boom".
base::CommandResult read_answer(const desktop::HttpResponse& response, const MakerCall& call) {
    if (maker_server::is_success(response.status))
        return call.read_success(response);
    if (response.status == maker_server::unauthorized)
        return base::refuse(std::string(maker_server::session_expired_message));
    return base::refuse(std::string(call.failure_prefix) + maker_server::failure_body_text(response));
}

// The settings come by reference into a coroutine, so the caller must keep them alive until it
// finishes. The commands below do so by holding their SharedSettings while they await.
asio::awaitable<base::CommandResult> call_with_session_token(std::shared_ptr<SessionToken> session,
                                                             const AssistantSettings& settings,
                                                             MakerCall call) {
    // Held until the reply has been read.
    auto token = co_await session->value->lock();
    // This tests whether a token is present, not its text: an empty string still counts as signed
    // in.
    if (!*token)
        co_return base::refuse(std::string(maker_server::not_signed_in_message));
    call.request.method = "POST";
    // Plain joining: the base is expected without a closing slash, because the path brings its
    // own.
    call.request.url = settings.maker_base_url + std::string(call.path);
    call.request.headers.push_back(maker_server::bearer(**token));
    auto exchange = desktop::async_exchange(std::make_shared<desktop::HttpClient>(settings.client_options),
                                            std::move(call.request));
    auto response = co_await std::move(exchange);
    // Without a response there is no status to sort by, so the transport's message goes out
    // without the call's prefix.
    if (!response)
        co_return base::refuse(response.error().message);
    co_return read_answer(*response, call);
}

desktop::HttpRequest json_request(const nlohmann::json& body) {
    std::string text;
    base::json::write_generic(text, body); // members in ascending key order, at every depth
    return desktop::HttpRequest{"POST", {}, {{"Content-Type", "application/json"}}, std::move(text)};
}

// A 2xx reply whose body is not readable JSON is still refused, with the reader's error.
base::CommandResult answer_json_reply(const desktop::HttpResponse& response) {
    auto reply = maker_server::reply_json(response);
    return reply ? base::answer(*reply) : base::refuse(reply.error());
}

base::CommandResult answer_bytes(const desktop::HttpResponse& response) {
    // A body that broke off must not be answered as if it were the whole audio.
    if (response.body_error)
        return base::refuse(*response.body_error);
    return base::answer_bytes(response.body);
}

base::CommandResult answer_transcription(const desktop::HttpResponse& response) {
    auto reply = maker_server::reply_json(response);
    return reply ? base::answer(transcription_from_reply(*reply)) : base::refuse(reply.error());
}

// A recording comes as one JSON value per byte. nlohmann frees an array by
// moving every element into a stack of its own first, which for a minute of
// audio costs several times the upload; freed as the plain vector it is, the
// elements (numbers) go at once.
void release_array(nlohmann::json& value) {
    if (value.is_array())
        nlohmann::json::array_t().swap(value.get_ref<nlohmann::json::array_t&>());
}

} // namespace

// Reads leniently: a member that is missing or of the wrong type keeps its default and the others
// are still taken. For {"text":"hi","language":5,"duration":1.5} the text and the duration are set
// and the language is left alone.
TranscriptionResult transcription_from_reply(const nlohmann::json& reply) {
    TranscriptionResult result;
    if (!reply.is_object())
        return result;
    if (auto text = reply.find("text"); text != reply.end() && text->is_string())
        result.text = text->get<std::string>();
    if (auto language = reply.find("language"); language != reply.end() && language->is_string())
        result.language = language->get<std::string>();
    if (auto duration = reply.find("duration"); duration != reply.end() && duration->is_number())
        result.duration = base::json::narrow_to_f32(duration->get<double>());
    return result;
}

asio::awaitable<base::CommandResult> cloud_tool_call(nlohmann::json args, std::shared_ptr<SessionToken> token,
                                                     SharedSettings settings) {
    constexpr std::string_view command = "cloud_tool_call";
    auto tool = base::json::read_command_arg<std::string>(args, command, "toolName");
    if (!tool)
        co_return base::refuse(tool.error());
    // Read as raw JSON, since the shape of the arguments depends on the tool and is left to the
    // server.
    auto tool_args = base::json::read_command_arg<nlohmann::json>(args, command, "args");
    if (!tool_args)
        co_return base::refuse(tool_args.error());
    // Tool "q" with arguments {"x":1} is sent as {"args":{"x":1},"tool":"q"}.
    auto request = json_request(nlohmann::json{{"args", std::move(*tool_args)}, {"tool", std::move(*tool)}});
    auto call = call_with_session_token(
        token, *settings,
        {maker_server::tools_path, tool_failed_prefix, std::move(request), answer_json_reply});
    co_return co_await std::move(call);
}

asio::awaitable<base::CommandResult> text_to_speech(nlohmann::json args, std::shared_ptr<SessionToken> token,
                                                    SharedSettings settings) {
    constexpr std::string_view command = "text_to_speech";
    auto text = base::json::read_command_arg<std::string>(args, command, "text");
    if (!text)
        co_return base::refuse(text.error());
    auto voice = base::json::read_optional_command_arg<std::string>(args, command, "voice");
    // This catches a value that does not read. An absent voice passes as an empty optional and
    // gets its default below, once the provider is known.
    if (!voice)
        co_return base::refuse(voice.error());
    auto provider = base::json::read_optional_command_arg<std::string>(args, command, "voiceProvider");
    if (!provider)
        co_return base::refuse(provider.error());
    nlohmann::json body;
    // Only the exact text "elevenlabs" picks the first form; an absent provider or any other name
    // gets the openai form. The default voice differs too: it comes from the settings for the
    // first and is "nova" for the second.
    if (provider->value_or("openai") == "elevenlabs")
        body = {{"input", std::move(*text)},
                {"provider", "elevenlabs"},
                {"voice", voice->value_or(settings->elevenlabs_voice_id)}};
    else
        body = {{"input", std::move(*text)},
                {"model", "tts-1"},
                {"provider", "openai"},
                {"response_format", "mp3"},
                {"voice", voice->value_or("nova")}};
    auto call = call_with_session_token(
        token, *settings,
        {maker_server::speech_path, speech_failed_prefix, json_request(body), answer_bytes});
    co_return co_await std::move(call);
}

asio::awaitable<base::CommandResult>
transcribe_audio(nlohmann::json args, std::shared_ptr<SessionToken> token, SharedSettings settings) {
    constexpr std::string_view command = "transcribe_audio";
    auto audio = base::json::read_command_arg<std::vector<std::uint8_t>>(args, command, "audioData");
    if (!audio)
        co_return base::refuse(audio.error());
    auto provider = base::json::read_optional_command_arg<std::string>(args, command, "sttProvider");
    if (!provider)
        co_return base::refuse(provider.error());
    // The bytes are already copied into audio. Without this the JSON array would stay in the
    // coroutine's frame until the reply has come.
    release_array(args["audioData"]);
    desktop::HttpRequest request;
    // Sent as form parts, not JSON. The provider part has no file name or type, and the recording
    // is built from iterators so that zero bytes inside it are kept.
    request.form = {{"provider", provider->value_or("whisper"), std::nullopt, std::nullopt},
                    {"file", std::string(audio->begin(), audio->end()), "audio.wav", "audio/wav"}};
    auto call = call_with_session_token(token, *settings,
                                        {maker_server::transcribe_path, transcription_failed_prefix,
                                         std::move(request), answer_transcription});
    co_return co_await std::move(call);
}

} // namespace kerbwise::llm
