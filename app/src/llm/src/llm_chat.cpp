/*
 * Runs one chat from the page's request to its answer. llm_chat locks the state, prepare completes
 * and filters the request, chat_request builds address, headers and body for the configured
 * provider, and read_chat_reply turns status and body into an answer or an error text. Failures
 * travel as the error side of std::expected, so a request refused while it is being built is never
 * sent. The builders take no lock themselves: they read the state that llm_chat holds locked.
 */
#include "kerbwise/llm/llm_chat.hpp"

#include "base/expected.hpp"
#include "base/json/read.hpp"
#include "base/json/write.hpp"
#include "base/text.hpp"
#include "desktop/http_exchange.hpp"
#include "kerbwise/llm/log.hpp"
#include "kerbwise/llm/tool_definition.hpp"
#include "kerbwise/maker_server/maker_server.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace kerbwise::llm {

namespace {

using ChatResult = std::expected<LLMChatResponse, std::string>;

std::unexpected<std::string> fail(std::string_view prefix, std::string_view text) {
    return std::unexpected(std::string(prefix) + std::string(text));
}

// The conversation once it is fit to send. `tools` without a value means the page offered none; an
// empty list means it offered some but none could be read.
struct PreparedChat {
    std::vector<ChatMessageDTO> messages;
    std::optional<std::vector<ToolDefinition>> tools;
};

PreparedChat prepare(LLMChatRequest request) {
    PreparedChat chat{std::move(request.messages), std::nullopt};
    for (auto& message : chat.messages)
        if (message.tool_calls)
            for (auto& call : *message.tool_calls)
                if (!call.type)
                    call.type = "function";
    if (request.tools) {
        // Made before the filtering, so a list whose entries all fail to read stays an empty list
        // instead of turning into "no tools".
        chat.tools.emplace();
        for (const auto& value : *request.tools)
            if (auto tool = base::json::from_value<ToolDefinition>(value))
                chat.tools->push_back(std::move(*tool));
    }
    return chat;
}

// A member of an object, or null when the value is no object or lacks it.
const nlohmann::json& member(const nlohmann::json& value, std::string_view key) {
    // Static because callers keep the returned reference. A missing member reads as null, and
    // looking inside null gives null again, so lookups can be chained without checks between them.
    static const nlohmann::json none;
    if (!value.is_object())
        return none;
    auto found = value.find(key);
    return found == value.end() ? none : *found;
}

ChatResult read_openai_reply(const desktop::HttpResponse& response) {
    auto reply = KW_TRY(maker_server::reply_json(response));
    const auto& choices = member(reply, "choices");
    // front() needs a non-empty array, so both checks come first. Only the first choice is read.
    if (!choices.is_array() || choices.empty())
        return std::unexpected(std::string(no_choice_message));
    const auto& choice = choices.front();
    const auto& message = member(choice, "message");
    const auto& content = member(message, "content");
    const auto& tool_calls = member(message, "tool_calls");
    const auto& finish = member(choice, "finish_reason");
    LLMChatResponse answer;
    // A reply that only calls tools may have null content, on which get<std::string>() would
    // throw; it becomes an empty text.
    answer.content = content.is_string() ? content.get<std::string>() : std::string();
    // An empty array gives an empty list, while a missing or null member leaves tool_calls without
    // a value.
    if (tool_calls.is_array())
        answer.tool_calls = parse_tool_calls(tool_calls);
    if (finish.is_string())
        answer.finish_reason = finish.get<std::string>();
    return answer;
}

// The body stays unset here; each builder fills it in afterwards.
desktop::HttpRequest json_post(std::string url) {
    return desktop::HttpRequest{"POST", std::move(url), {{"Content-Type", "application/json"}}, std::nullopt};
}

OpenAIChatRequest openai_body(const LlmState& llm, PreparedChat chat, std::optional<float> temperature) {
    bool offers_tools = chat.tools.has_value();
    return OpenAIChatRequest{llm.model,
                             std::move(chat.messages),
                             std::move(chat.tools),
                             offers_tools ? std::optional<std::string>("auto") : std::nullopt,
                             temperature,
                             llm.max_tokens,
                             false};
}

// The cloud chat carries the maker's session token, so it goes to the maker's
// server only: an endpoint elsewhere is refused rather than sent the token.
std::expected<desktop::HttpRequest, std::string> cloud_request(const LlmState& llm, PreparedChat chat,
                                                               const AssistantSettings& settings) {
    auto request = json_post(llm.endpoint + std::string(maker_server::chat_path));
    // Checks the finished address, path included, and does so before looking for a token: a
    // foreign endpoint is refused with its own message even when nobody is signed in.
    if (!maker_server::on_maker_server(request.url, settings.maker_base_url))
        return std::unexpected(fmt::format("{}{}", cloud_endpoint_refused_prefix, llm.endpoint));
    if (!llm.auth_token)
        return std::unexpected(std::string(maker_server::not_signed_in_message));
    llm_log.debug("[LLM] Cloud chat request: model={}, max_tokens={}", llm.model, llm.max_tokens);
    request.headers.push_back(maker_server::bearer(*llm.auth_token));
    // Passing no temperature keeps the key out of the body, so the temperature setting has no
    // effect on the cloud chat.
    build_openai_request(request, openai_body(llm, std::move(chat), std::nullopt));
    return request;
}

// Unlike the cloud chat, this one goes out without a token too, simply lacking the authorization
// header.
desktop::HttpRequest custom_request(const LlmState& llm, PreparedChat chat,
                                    const AssistantSettings& settings) {
    llm_log.debug("[LLM] Custom endpoint request: model={}, temp={}", llm.model, llm.temperature);
    auto request = json_post(llm.endpoint + std::string(openai_chat_path));
    // The token copy is the maker's session token: it goes to the maker's
    // server only, never to some other endpoint the settings name.
    if (llm.auth_token && maker_server::on_maker_server(request.url, settings.maker_base_url))
        request.headers.push_back(maker_server::bearer(*llm.auth_token));
    build_openai_request(request, openai_body(llm, std::move(chat), llm.temperature));
    return request;
}

desktop::HttpRequest ollama_request(const LlmState& llm, PreparedChat chat) {
    OllamaChatRequest body{llm.model, {}, false, {llm.temperature, llm.max_tokens}};
    // Tool results are skipped and other messages keep only role and text: a user question, an
    // assistant message with just a tool call and a "tool" result become two messages, the second
    // with empty content. The offered tools are not sent either.
    for (auto& message : chat.messages)
        if (message.role != "tool")
            body.messages.push_back({std::move(message.role), std::move(message.content).value_or("")});
    auto request = json_post(llm.endpoint + std::string(ollama_chat_path));
    request.body = base::json::to_json(body);
    return request;
}

std::expected<desktop::HttpRequest, std::string> chat_request(const LlmState& llm, PreparedChat chat,
                                                              const AssistantSettings& settings) {
    switch (llm.provider) {
    case LlmProvider::Cloud:
        return cloud_request(llm, std::move(chat), settings);
    case LlmProvider::Ollama:
        return ollama_request(llm, std::move(chat));
    case LlmProvider::Custom:
        // Leaves the switch for the return below, which gives the function a result on every path.
        break;
    }
    return custom_request(llm, std::move(chat), settings);
}

ChatResult read_ollama_reply(const desktop::HttpResponse& response) {
    auto reply = KW_TRY(maker_server::reply_json(response));
    const auto& content = member(member(reply, "message"), "content");
    // The finish reason is fixed at "stop", whatever the reply says, and tool calls are not looked
    // for.
    return LLMChatResponse{content.is_string() ? content.get<std::string>() : std::string(), std::nullopt,
                           "stop"};
}

} // namespace

void build_openai_request(desktop::HttpRequest& request, const OpenAIChatRequest& body) {
    // HTTP header names ignore case, so the comparison does as well; a request from json_post
    // already has the header and gets no second one.
    if (!std::any_of(request.headers.begin(), request.headers.end(), [](const auto& header) {
            return base::text::ascii_lower(header.first) == "content-type";
        }))
        request.headers.emplace_back("Content-Type", "application/json");
    request.body = base::json::to_json(body);
}

ChatResult read_chat_reply(LlmProvider provider, const desktop::HttpResponse& response) {
    // The status decides before the body is parsed, so an error body is never taken for a chat
    // answer.
    if (!maker_server::is_success(response.status)) {
        // Only for the cloud chat does an unauthorized status mean an expired session; from the
        // other providers it is reported like any other failure, with the body's text.
        if (provider == LlmProvider::Cloud && response.status == maker_server::unauthorized)
            return std::unexpected(std::string(maker_server::session_expired_message));
        return fail(provider == LlmProvider::Ollama ? ollama_error_prefix : api_error_prefix,
                    maker_server::failure_body_text(response));
    }
    return provider == LlmProvider::Ollama ? read_ollama_reply(response) : read_openai_reply(response);
}

// `settings` is a reference that is still read after the wait for the lock, so the caller must
// keep it alive until the coroutine ends. State and request are taken by value and live in the
// coroutine itself.
asio::awaitable<ChatResult> llm_chat(Shared<LlmState> state, LLMChatRequest request,
                                     const AssistantSettings& settings) {
    // Held to the end: the exchange and the reading of its reply.
    auto llm = co_await state->lock();
    auto http_request = chat_request(*llm, prepare(std::move(request)), settings);
    // A refusal ends the chat here and releases the lock without any network traffic.
    if (!http_request)
        co_return std::unexpected(std::move(http_request).error());
    auto exchange = desktop::async_exchange(llm->client, std::move(*http_request));
    auto response = co_await std::move(exchange);
    // No response arrived at all; a response with an error status goes on to read_chat_reply
    // instead.
    if (!response)
        co_return fail(request_failed_prefix, response.error().message);
    // With the lock still held, the provider is the one the request was built for, so the reply is
    // read in the matching form.
    co_return read_chat_reply(llm->provider, *response);
}

} // namespace kerbwise::llm
