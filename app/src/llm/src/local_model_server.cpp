/*
 * Asks the local model server whether it is up, which models it has, and to download another. Each
 * command sends one request to the address in the settings, on a client made for it, and turns the
 * outcome into an answer or a refusal. No session token is sent and nothing is kept between calls.
 */
#include "kerbwise/llm/local_model_server.hpp"

#include "base/json/command_args.hpp"
#include "base/json/write.hpp"
#include "desktop/http_exchange.hpp"
#include "kerbwise/maker_server/maker_server.hpp"

#include <memory>
#include <vector>

namespace kerbwise::llm {

namespace {

std::string generic_json_text(const nlohmann::json& value) {
    std::string text;
    base::json::write_generic(text, value);
    return text;
}

// A GET with a client of its own.
auto get(const AssistantSettings& settings, std::string_view path) {
    return desktop::async_exchange(
        std::make_shared<desktop::HttpClient>(settings.client_options),
        {"GET", settings.local_model_server + std::string(path), {}, std::nullopt});
}

// Entries of another shape are skipped and never fail the list:
// {"models":[{"name":"a"},{"name":7},3]} gives just "a", and a reply without a models array gives
// an empty list.
std::vector<std::string> model_names(const nlohmann::json& tags) {
    std::vector<std::string> names;
    if (!tags.is_object() || !tags.contains("models") || !tags["models"].is_array())
        return names;
    for (const auto& model : tags["models"])
        if (model.is_object() && model.contains("name") && model["name"].is_string())
            names.push_back(model["name"].get<std::string>());
    return names;
}

} // namespace

// Never refuses: a failed connection and a status outside 2xx both answer false, since being
// unreachable is a valid result here.
asio::awaitable<base::CommandResult> check_ollama(nlohmann::json, SharedSettings settings) {
    auto exchange = get(*settings, version_path);
    auto response = co_await std::move(exchange);
    co_return base::answer(response && maker_server::is_success(response->status));
}

asio::awaitable<base::CommandResult> list_ollama_installed_models(nlohmann::json, SharedSettings settings) {
    auto exchange = get(*settings, tags_path);
    auto response = co_await std::move(exchange);
    // No response at all and a response with a failing status get different messages, so the page
    // can tell them apart.
    if (!response)
        co_return base::refuse(std::string(connect_failed_prefix) + response.error().message);
    if (!maker_server::is_success(response->status))
        co_return base::refuse(std::string(not_available_message));
    auto tags = maker_server::reply_json(*response);
    if (!tags)
        co_return base::refuse(tags.error());
    co_return base::answer(model_names(*tags));
}

asio::awaitable<base::CommandResult> pull_ollama(nlohmann::json args, SharedSettings settings) {
    auto name = base::json::read_command_arg<std::string>(args, "pull_ollama", "modelName");
    if (!name)
        co_return base::refuse(name.error());
    // The server answers once the whole model is down: no stall limit here.
    desktop::HttpClientOptions options = settings->client_options;
    // Changed on a local copy, because the shared settings are const and the other commands keep
    // their limit.
    options.stall_bytes_per_second = 0;
    // With "stream" false the server sends one final reply in place of progress records, so the
    // status alone decides the result below.
    desktop::HttpRequest request{"POST",
                                 settings->local_model_server + std::string(pull_path),
                                 {{"Content-Type", "application/json"}},
                                 generic_json_text(nlohmann::json{{"name", *name}, {"stream", false}})};
    auto exchange =
        desktop::async_exchange(std::make_shared<desktop::HttpClient>(options), std::move(request));
    auto response = co_await std::move(exchange);
    if (!response)
        co_return base::refuse(std::string(pull_failed_prefix) + response.error().message);
    if (!maker_server::is_success(response->status))
        co_return base::refuse(std::string(pull_failed_prefix) + maker_server::failure_body_text(*response));
    co_return base::answer_null();
}

} // namespace kerbwise::llm
