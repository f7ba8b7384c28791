#pragma once
// The frame every racing-statistics command shares: the session token, then
// the client state, both held until the answer has been decoded (so these
// requests run one at a time and sign-in and sign-out wait for them); the
// token copied into the client state, or the copy cleared when nobody is
// signed in; one GET with the bearer header through the client kept for the
// whole run; and a strict reading of the answer, never a partial one.

#include "base/command_result.hpp"
#include "base/json/read.hpp"
#include "base/json/write.hpp"
#include "desktop/http_client.hpp"
#include "kerbwise/session_token.hpp"
#include "kerbwise/shared_state.hpp"

#include <asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kerbwise::iracing {

inline constexpr std::string_view not_signed_in_message =
    "Not authenticated. Please log in to use iRacing features.";
inline constexpr std::string_view api_error_prefix = "iRacing API error: ";
inline constexpr std::string_view parse_failed_prefix = "Failed to parse response: ";
inline constexpr std::string_view undecodable_message = "error decoding response body";

struct IracingClientState {
    std::optional<std::string> auth_token; // copy of the session token for racing-statistics requests
    std::shared_ptr<const desktop::HttpClient> client;
};

// What every statistics command holds while it runs.
struct StatisticsClient {
    std::shared_ptr<SessionToken> session_token;
    Shared<IracingClientState> state;
    std::string statistics_base; // the maker's server's statistics address, no trailing slash
};

struct StatisticsQuery {
    std::string_view path; // below the statistics base
    std::string query;     // without "?"; empty for none
    std::string_view send_failure_prefix;
};

// "error sending request for url (<url>)": what a request that got no answer says.
std::string send_failure_text(std::string_view url);

// The answer's JSON for the page when the body decodes strictly as Result
// (the record list, or the one record), nothing otherwise.
template <class Result>
std::optional<std::string> decode_as(std::string_view body) {
    auto decoded = base::json::from_text<Result>(body);
    if (!decoded)
        return std::nullopt;
    return base::json::to_json(*decoded);
}

using AnswerDecoder = std::optional<std::string> (*)(std::string_view body);

asio::awaitable<base::CommandResult> request_statistics(std::shared_ptr<const StatisticsClient> client,
                                                        StatisticsQuery query, AnswerDecoder decode);

} // namespace kerbwise::iracing
