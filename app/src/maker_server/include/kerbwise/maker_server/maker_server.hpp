#pragma once
// What every call to the maker's server shares: its paths below the one base
// address, the bearer header with the session token, and the reading of the
// status (2xx success, 401 an expired session, anything else the caller's
// prefix and the body).

#include "desktop/http_client.hpp"

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace kerbwise::maker_server {

inline constexpr std::string_view chat_path = "/api/ai/chat";
inline constexpr std::string_view tools_path = "/api/ai/tools";
inline constexpr std::string_view speech_path = "/api/ai/speech";
inline constexpr std::string_view transcribe_path = "/api/ai/transcribe";
inline constexpr std::string_view statistics_path = "/api/iracing";

inline constexpr std::string_view session_expired_message = "Session expired. Please log in again.";
inline constexpr std::string_view not_signed_in_message = "Not authenticated. Please log in first.";

inline bool is_success(long status) {
    return status >= 200 && status <= 299;
}
inline constexpr long unauthorized = 401;

// The Authorization header for a session token.
desktop::HttpHeaders::value_type bearer(std::string_view token);

// Whether `url` lies on the maker's server (scheme, host and port of `base_url`):
// the session token is never sent anywhere else.
bool on_maker_server(std::string_view url, std::string_view base_url);

// The text of a failed answer's body: empty when it did not come whole.
std::string failure_body_text(const desktop::HttpResponse& response);

// A 2xx answer's body as JSON, or why it is none: the client's text for a body
// that broke off, the reader's for one that is not JSON.
std::expected<nlohmann::json, std::string> reply_json(const desktop::HttpResponse& response);

} // namespace kerbwise::maker_server
