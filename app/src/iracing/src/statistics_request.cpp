/*
 * Runs one statistics request from token check to decoded answer. request_statistics takes both
 * locks, refreshes the client's token copy, sends the GET and passes a response to read_answer,
 * which tests status, transfer and content in that order. Each way of failing ends in a refusal
 * with its own text, so the caller gets either complete JSON or a message.
 */
#include "kerbwise/iracing/statistics_request.hpp"

#include "desktop/http_exchange.hpp"
#include "kerbwise/maker_server/maker_server.hpp"

namespace kerbwise::iracing {

namespace {

base::CommandResult read_answer(const desktop::HttpResponse& response, AnswerDecoder decode) {
    // Tested before the general failure, so the page gets the fixed message and not the server's
    // body.
    if (response.status == maker_server::unauthorized)
        return base::refuse(std::string(maker_server::session_expired_message));
    if (!maker_server::is_success(response.status))
        return base::refuse(std::string(api_error_prefix) + maker_server::failure_body_text(response));
    // A good status does not mean a whole body: a transfer cut short is refused here before the
    // decoder sees it.
    if (response.body_error)
        return base::refuse(std::string(parse_failed_prefix) + *response.body_error);
    // The reader's own detail (position, missing key) is not passed on.
    auto answer = decode(response.body);
    // An empty body ends here too, even with status 204, since it holds no JSON.
    if (!answer)
        return base::refuse(std::string(parse_failed_prefix) + std::string(undecodable_message));
    return std::move(*answer);
}

} // namespace

std::string send_failure_text(std::string_view url) {
    return "error sending request for url (" + std::string(url) + ")";
}

asio::awaitable<base::CommandResult> request_statistics(std::shared_ptr<const StatisticsClient> statistics,
                                                        StatisticsQuery query, AnswerDecoder decode) {
    // Session token first, then the client state; released in the other order.
    auto token = co_await statistics->session_token->value->lock();
    auto client = co_await statistics->state->lock();
    if (!*token) {
        client->auth_token.reset();
        co_return base::refuse(std::string(not_signed_in_message));
    }
    // Copied afresh for each request, so a new sign-in takes effect without registering again.
    client->auth_token = *token;
    std::string url = statistics->statistics_base + std::string(query.path);
    if (!query.query.empty())
        url += "?" + query.query;
    desktop::HttpRequest request{"GET", url, {maker_server::bearer(*client->auth_token)}, std::nullopt};
    auto exchange = desktop::async_exchange(client->client, std::move(request));
    // Both guards stay held across this wait, which keeps the token and client unchanged until the
    // answer is read.
    auto response = co_await std::move(exchange);
    if (!response) {
        const auto& failure = response.error();
        // Only a missing response names the URL, query included. Other failures speak for
        // themselves, such as a token with a line break that cannot go into a header.
        co_return base::refuse(std::string(query.send_failure_prefix) +
                               (failure.kind == desktop::HttpFailureKind::NoResponse ? send_failure_text(url)
                                                                                     : failure.message));
    }
    co_return read_answer(*response, decode);
}

} // namespace kerbwise::iracing
